// Number texts: the conversions between numbers and texts that the masks,
// tables, the configurator and the reports share.
//
// Everything here prints and reads in the "C" conventions whatever locale
// the calling thread has selected; a ',' decimal separator is handled by this
// code itself (FormatNumberText, ParseDecimalText, StringToDouble), never by
// switching the C runtime's locale.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <string_view>

// "%d" of the value; the empty text when blankZero is set and the value is 0.
CNorqString IntToText(bool blankZero, int value);

// "%ld" of a LONG (32-bit) value; same rule for 0.
CNorqString LongToText(bool blankZero, int32_t value);

// "%.6f" of the value with TrimTrailingZeros applied; 0.0 gives the empty text.
CNorqString DoubleToText(double value);

// The shortest text that reads back as the same double ("0.1", "1e+21",
// "-0"); for NaN and the infinities "nan", "inf" and "-inf".
CNorqString DoubleToShortestText(double value);

// Only when the text holds a '.' or ',': removes trailing '0' characters and
// then one trailing '.' or ','. Other texts come back unchanged.
CNorqString TrimTrailingZeros(std::string_view text);

// n zeros; the empty text for n of 0 or less.
CNorqString ZeroString(int n);

// The value rounded half away from zero to the given number of decimals.
// kAutoDecimals chooses the decimals from the magnitude of the value.
inline constexpr int kAutoDecimals = 999;
double RoundToDecimals(int decimals, double value);

// 10 to the power n: exact table values for n from -8 to 8, pow() otherwise.
double PowerOfTen(int n);

// The formatted number that the script function formatiertezahl offers.
// decimals < 0 leaves the value unrounded and switches padding off. The
// separators are inserted as given (the script function passes the first
// character of each text it receives); an empty separator inserts nothing.
CNorqString FormatNumberText(double value, int decimals, bool group,
                             std::string_view decimalSeparator, std::string_view groupSeparator,
                             bool blankZero, bool pad);

// Reads a decimal number whose decimal separator is the given character
// ('.' or ','), in the "C" conventions otherwise (leading white space, sign,
// digits, exponent; trailing text ends the number). When end is given it
// receives the position after the last character read (text itself when no
// number was found).
double ParseDecimalText(const char* text, char decimalSeparator, const char** end = nullptr);

// The double read from a text written with either '.' or ',' as decimal
// separator: the first of the two among the 25 characters after leading
// white space and redundant leading zeros decides. Null, the empty text and a
// text that begins with a letter give 0.0; trailing text is ignored.
double StringToDouble(const char* text);

// atoi as the C runtime with a 32-bit long answers it: leading white space,
// sign, digits; trailing text ends the number, and a value beyond the 32-bit
// range gives the nearest limit (where atoi itself would be undefined).
int32_t TextToInt32(const char* text);
