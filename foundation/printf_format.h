// Checked printf formats.
//
// Formats that come from data or scripts (value formats, CVariant::Format,
// the data store's GetFormatted, the script function sprintf) are parsed
// here. Literal text and "%%" are copied by this code; each conversion is
// checked against the argument it is given and only then reaches the C
// formatter, one conversion at a time, rebuilt from its parsed parts. A '*'
// width or precision, "%n", an unknown conversion, a missing or surplus
// argument, or an argument of the wrong kind makes the format unusable; the
// caller then prints its value in its default form.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// What a conversion prints.
enum class PrintfKind : uint8_t {
    Integer,   // d i o u x X
    Floating,  // e E f g G
    Text,      // s S, printed by our own code
    Character, // c C, printed by our own code
    Pointer,   // p: an integer printed as hexadecimal with "0x"
    Count,     // n: never formatted
};

// Widths and precisions above this make the format unusable: they come from
// data and would only make huge texts.
inline constexpr int kMaxPrintfWidth = 4096;

// One conversion of a format, as ParsePrintfDirective read it.
struct PrintfConversion {
    size_t begin = 0; // position of the '%'
    size_t end = 0;   // position after the conversion letter
    char letter = 0;
    PrintfKind kind = PrintfKind::Integer;
    int intBits = 32;     // width of an integer argument named by the length modifier
    bool lengthL = false; // the character before the letter is 'l'
    char flags[6] = {};   // the flags "-+ #0" as written, zero-terminated
    int width = -1;       // -1 when absent
    int precision = -1;   // -1 when absent
};

enum class PrintfDirective : uint8_t { Percent, Conversion, Invalid };

// Reads the directive whose '%' is at format[pos]. For Percent ("%%") and
// Conversion, conv.end is the position after it.
PrintfDirective ParsePrintfDirective(std::string_view format, size_t pos, PrintfConversion& conv);

// All conversions of a format; false when any directive is invalid.
bool ScanPrintfFormat(std::string_view format, std::vector<PrintfConversion>& conversions);

// One argument of a checked format.
struct PrintfArg {
    enum class Type : uint8_t { Integer, Floating, Text } type;
    int64_t i = 0;
    double d = 0.0;
    std::string_view s;

    static PrintfArg Int(int64_t v) { return PrintfArg{Type::Integer, v, 0.0, {}}; }
    static PrintfArg Double(double v) { return PrintfArg{Type::Floating, 0, v, {}}; }
    static PrintfArg String(std::string_view v) { return PrintfArg{Type::Text, 0, 0.0, v}; }
};

// Whether the argument fits the conversion: integers for Integer, Character
// and Pointer, doubles for Floating, texts for Text; nothing fits Count.
bool PrintfArgFits(const PrintfConversion& conv, const PrintfArg& arg);

// Appends one conversion of a fitting argument (see PrintfArgFits) to out.
// The number is printed in the "C" conventions with decimalSeparator in
// place of the '.' of a floating conversion. Returns false, appending
// nothing, when the argument does not fit.
bool AppendPrintfConversion(CNorqString& out, const PrintfConversion& conv, const PrintfArg& arg,
                            char decimalSeparator = '.');

// Appends literal format text with each "%%" written as "%".
void AppendPrintfLiteral(CNorqString& out, std::string_view text);

// Appends a format as the C formatter would print it with one argument, in
// the safe form that script functions such as sprintf use: "%%" gives "%",
// the first conversion that fits the argument and has no length modifier
// prints it, and every other directive ("%n", a '*' width or precision, a
// length modifier, a conversion the argument does not fit, any further
// conversion) is copied as it is written.
void AppendPrintfOneArgument(CNorqString& out, std::string_view format, const PrintfArg& arg,
                             char decimalSeparator = '.');

// Formats the whole format with exactly these arguments, one per
// conversion, in order. On success out holds the result and the answer is
// true; otherwise out is left unchanged.
bool FormatPrintfChecked(std::string_view format, std::span<const PrintfArg> args, CNorqString& out,
                         char decimalSeparator = '.');
