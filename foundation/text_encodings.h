// Text encodings of bytes: base64 in the standard alphabet (with "="
// padding and optional line breaks) and in the URL-safe alphabet ("-" and
// "_", no padding, no line breaks), and lower-case hexadecimal.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <istream>
#include <ostream>

// Clears result and encodes. With the standard alphabet and lineLength > 0
// a "\n" follows every group after which the output has grown by at least
// lineLength characters since its start or the last line break.
// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(unsigned char c);

void Base64Encode(const void* bytes, size_t n, CNorqString& result, int lineLength, bool urlSafe);
void Base64Encode(const QVMemBuffer<char>& bytes, CNorqString& result, int lineLength,
                  bool urlSafe);

// Empties out and decodes up to the first "=", skipping white space. Any
// other character outside the chosen alphabet (those of the other alphabet
// included) gives false, out holding the bytes of the complete groups of
// four characters read before it. A final group of 2 or 3 characters gives 1 or 2
// bytes; a single final character gives none.
bool Base64Decode(const CNorqString& text, QVMemBuffer<char>& out, bool urlSafe);
// The same rules, reading from the input's current position to its end.
bool Base64DecodeStream(std::istream& in, std::ostream& out, bool urlSafe);

// Appends two lower-case hexadecimal digits per byte.
void BytesToHex(const void* bytes, size_t n, CNorqString& result);
// Reads pairs of hexadecimal digits (either case) while two characters
// remain; an odd last character is ignored. A pair that is not two digits
// empties out and gives false.
bool HexToBytes(const CNorqString& text, QVMemBuffer<char>& out);
