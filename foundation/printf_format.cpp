/*
 * Prints values through printf formats that come from data, one directive at a time.
 * ParsePrintfDirective turns the text at a '%' into a PrintfConversion, and the loops that scan or
 * format call it there and go on from conv.end. Numbers go through snprintf with a rebuilt spec;
 * texts, characters and literal text are copied directly. Output is appended to the caller's
 * string, except that FormatPrintfChecked collects it in a string of its own first, because it can
 * still fail halfway. The functions keep no state between calls.
 */
#include "foundation/printf_format.h"

#include "foundation/c_locale.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number of at most kMaxPrintfWidth; -2 when it is larger.
int ReadCount(std::string_view format, size_t& pos) {
    long long n = 0;
    while (pos < format.size() && IsDigit(format[pos])) {
        // Once n has passed the limit it stops growing, so a long run of digits cannot overflow
        // it: the largest value reached is 4096 * 10 + 9 = 40969. The digits are still skipped,
        // which leaves pos after the whole number.
        if (n <= kMaxPrintfWidth)
            n = n * 10 + (format[pos] - '0');
        ++pos;
    }
    return n > kMaxPrintfWidth ? -2 : static_cast<int>(n);
}

// Reads a length modifier; answers the integer width it names, or 0 when
// there is none. "l" is 32 bits, as LONG is.
int ReadLength(std::string_view format, size_t& pos, std::string_view& modifier) {
    const size_t start = pos;
    int bits = 0;
    // Reading past the end gives '\0', which matches no case, so a format cut off after "%l" or
    // "%I6" needs no check of its own.
    auto at = [&](size_t i) { return pos + i < format.size() ? format[pos + i] : '\0'; };
    switch (at(0)) {
    case 'h':
        bits = at(1) == 'h' ? 8 : 16;
        pos += at(1) == 'h' ? 2 : 1;
        break;
    case 'l':
        bits = at(1) == 'l' ? 64 : 32;
        pos += at(1) == 'l' ? 2 : 1;
        break;
    case 'L':
    case 'q':
    case 'j':
    case 'z':
    case 't':
        bits = 64;
        pos += 1;
        break;
    case 'I':
        // The three-character forms are tested before the bare 'I'. "I64d" gives 64 bits and
        // leaves pos at 'd'; "I6d" falls to the bare form, so the parser then meets '6' as the
        // letter and refuses the directive.
        if (at(1) == '6' && at(2) == '4') {
            bits = 64;
            pos += 3;
        } else if (at(1) == '3' && at(2) == '2') {
            bits = 32;
            pos += 3;
        } else {
            bits = 32;
            pos += 1;
        }
        break;
    default:
        break;
    }
    modifier = format.substr(start, pos - start);
    return bits;
}

// Appends text padded to the conversion's width, as "%s" would.
void AppendPadded(CNorqString& out, const PrintfConversion& conv, std::string_view text) {
    // An absent width (-1) counts as 0, and comparing before subtracting keeps the unsigned fill
    // from wrapping. Width 6 with "abc" gives a fill of 3. The fill is blanks even when the '0'
    // flag is set.
    const size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
    const size_t fill = width > text.size() ? width - text.size() : 0;
    const bool left = std::strchr(conv.flags, '-') != nullptr;
    if (!left)
        out.append(fill, ' ');
    out.append(text);
    if (left)
        out.append(fill, ' ');
}

// The conversion rebuilt from its parsed parts with the given length
// modifier and letter, so that nothing else of the data reaches snprintf.
std::string BuildSpec(const PrintfConversion& conv, const char* length, char letter) {
    // For example, flags "0", width 5, length "ll" and letter 'd' give "%05lld", whatever length
    // modifier the format itself had.
    std::string spec = "%";
    spec += conv.flags;
    if (conv.width >= 0)
        spec += std::to_string(conv.width);
    if (conv.precision >= 0) {
        spec += '.';
        spec += std::to_string(conv.precision);
    }
    spec += length;
    spec += letter;
    return spec;
}

// The spec must agree with T, since snprintf cannot check it: "ll" for the 64-bit integers, no
// modifier for a double. Short results fit the stack buffer. Otherwise the first call has told the
// length needed: a width of 200 gives n = 200 and a second call with 201 bytes, of which the
// closing zero is not appended.
template <typename T> void AppendFormatted(CNorqString& out, const std::string& spec, T value) {
    CLocaleScope c;
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

} // namespace

PrintfDirective ParsePrintfDirective(std::string_view format, size_t pos, PrintfConversion& conv) {
    // Starts from defaults, so nothing of an earlier directive survives in conv. After Invalid,
    // conv.end may still be 0, and callers must not go on from it.
    conv = PrintfConversion();
    conv.begin = pos;
    if (pos >= format.size() || format[pos] != '%')
        return PrintfDirective::Invalid;
    size_t i = pos + 1;
    if (i < format.size() && format[i] == '%') {
        conv.end = i + 1;
        return PrintfDirective::Percent;
    }
    size_t nflags = 0;
    // strchr also finds the terminating zero of its list, so a zero byte in the format has to be
    // excluded separately.
    while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0') {
        // A repeated flag is skipped, so the five different flags and the terminating zero just
        // fit the array: "%--5d" keeps a single '-'.
        if (nflags + 1 < sizeof conv.flags && !std::strchr(conv.flags, format[i]))
            conv.flags[nflags++] = format[i];
        ++i;
    }
    if (i < format.size() && format[i] == '*')
        return PrintfDirective::Invalid;
    if (i < format.size() && IsDigit(format[i])) {
        conv.width = ReadCount(format, i);
        if (conv.width < 0)
            return PrintfDirective::Invalid;
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*')
            return PrintfDirective::Invalid;
        // A point without digits gives precision 0, as C reads "%.f".
        conv.precision = ReadCount(format, i);
        if (conv.precision < 0)
            return PrintfDirective::Invalid;
    }
    std::string_view modifier;
    const int bits = ReadLength(format, i, modifier);
    if (i >= format.size())
        return PrintfDirective::Invalid;
    conv.letter = format[i];
    conv.end = i + 1;
    // Holds for "l" as well as "ll", but not for "h" or "I64".
    conv.lengthL = !modifier.empty() && modifier.back() == 'l';
    auto modifierIs = [&](std::initializer_list<std::string_view> allowed) {
        for (std::string_view a : allowed) {
            if (modifier == a)
                return true;
        }
        return false;
    };
    switch (conv.letter) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        if (modifier == "L" || modifier == "q")
            return PrintfDirective::Invalid;
        conv.kind = PrintfKind::Integer;
        // ReadLength answers 0 when there is no modifier, and a plain "%d" then takes 32 bits.
        conv.intBits = bits ? bits : 32;
        return PrintfDirective::Conversion;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        // The modifier is accepted but has no effect on the output: the argument is a double and
        // the spec is rebuilt without it.
        if (!modifierIs({"", "l", "L"}))
            return PrintfDirective::Invalid;
        conv.kind = PrintfKind::Floating;
        return PrintfDirective::Conversion;
    case 's':
    case 'S':
        if (!modifierIs({"", "l", "h"}))
            return PrintfDirective::Invalid;
        conv.kind = PrintfKind::Text;
        return PrintfDirective::Conversion;
    case 'c':
    case 'C':
        if (!modifierIs({"", "l", "h"}))
            return PrintfDirective::Invalid;
        conv.kind = PrintfKind::Character;
        return PrintfDirective::Conversion;
    case 'p':
        if (!modifier.empty())
            return PrintfDirective::Invalid;
        conv.kind = PrintfKind::Pointer;
        conv.intBits = 64;
        return PrintfDirective::Conversion;
    // Counts as a well-formed conversion here, so ScanPrintfFormat lists it; PrintfArgFits then
    // refuses it for every argument.
    case 'n':
        conv.kind = PrintfKind::Count;
        return PrintfDirective::Conversion;
    default:
        return PrintfDirective::Invalid;
    }
}

bool ScanPrintfFormat(std::string_view format, std::vector<PrintfConversion>& conversions) {
    conversions.clear();
    size_t pos = 0;
    while ((pos = format.find('%', pos)) != std::string_view::npos) {
        PrintfConversion conv;
        switch (ParsePrintfDirective(format, pos, conv)) {
        case PrintfDirective::Invalid:
            // Drops the conversions read so far, so that a refused format does not leave half a
            // list behind.
            conversions.clear();
            return false;
        case PrintfDirective::Conversion:
            conversions.push_back(conv);
            break;
        case PrintfDirective::Percent:
            break;
        }
        // For "%%" this is past the second '%', which would otherwise be taken as the start of
        // another directive.
        pos = conv.end;
    }
    return true;
}

// The kinds must match exactly and nothing is converted: an integer argument does not fit "%f",
// nor a double "%d".
bool PrintfArgFits(const PrintfConversion& conv, const PrintfArg& arg) {
    switch (conv.kind) {
    case PrintfKind::Integer:
    case PrintfKind::Character:
    case PrintfKind::Pointer:
        return arg.type == PrintfArg::Type::Integer;
    case PrintfKind::Floating:
        return arg.type == PrintfArg::Type::Floating;
    case PrintfKind::Text:
        return arg.type == PrintfArg::Type::Text;
    case PrintfKind::Count:
        return false;
    }
    return false;
}

bool AppendPrintfConversion(CNorqString& out, const PrintfConversion& conv, const PrintfArg& arg,
                            char decimalSeparator) {
    if (!PrintfArgFits(conv, arg))
        return false;
    switch (conv.kind) {
    case PrintfKind::Integer: {
        // The argument is narrowed to the width that the length modifier
        // names, as the C formatter would read it, and printed as 64 bits.
        const bool isSigned = conv.letter == 'd' || conv.letter == 'i';
        PrintfConversion spec = conv;
        // Works on the copy in spec. The parser keeps each flag once, so one removal is enough,
        // and the bytes moved include the terminating zero: "-#0" becomes "-0".
        if (conv.letter == 'd' || conv.letter == 'i' || conv.letter == 'u') {
            // '#' means nothing for decimal conversions; C leaves it undefined.
            if (char* hash = std::strchr(spec.flags, '#'))
                std::memmove(hash, hash + 1, std::strlen(hash));
        }
        // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its mask
        // separately.
        const uint64_t mask = conv.intBits >= 64 ? ~0ull : (1ull << conv.intBits) - 1;
        const uint64_t bits = static_cast<uint64_t>(arg.i) & mask;
        if (isSigned) {
            // Extends the sign by hand. For "%hd" and 65535 the mask is 0xFFFF and the sign bit
            // 0x8000 is set, so the upper bits are filled with ones and -1 is printed; "%hu"
            // prints 65535.
            const uint64_t sign = 1ull << (conv.intBits - 1);
            const int64_t v = (bits & sign) && conv.intBits < 64
                                  ? static_cast<int64_t>(bits | ~mask)
                                  : static_cast<int64_t>(bits);
            AppendFormatted(out, BuildSpec(spec, "ll", conv.letter), static_cast<long long>(v));
        } else {
            AppendFormatted(out, BuildSpec(spec, "ll", conv.letter),
                            static_cast<unsigned long long>(bits));
        }
        return true;
    }
    case PrintfKind::Pointer: {
        // Only the width of the directive is kept. Its flags give way to '#', which makes 255
        // print as "0xff"; C adds no prefix to zero.
        PrintfConversion hex = conv;
        std::strcpy(hex.flags, "#");
        hex.precision = -1;
        AppendFormatted(out, BuildSpec(hex, "ll", 'x'), static_cast<unsigned long long>(arg.i));
        return true;
    }
    case PrintfKind::Floating: {
        // The search for the point begins here, so a '.' already in out stays as it is. Results
        // such as that of "%.0f" may have no point at all.
        const size_t start = out.size();
        AppendFormatted(out, BuildSpec(conv, "", conv.letter), arg.d);
        if (decimalSeparator != '.') {
            const size_t point = out.find('.', start);
            if (point != std::string::npos)
                out[point] = decimalSeparator;
        }
        return true;
    }
    case PrintfKind::Text: {
        // The precision counts bytes: "%.3s" prints "Folder" as "Fol". The cut comes before the
        // padding, so the width applies to the shortened text.
        std::string_view text = arg.s;
        if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision))
            text = text.substr(0, static_cast<size_t>(conv.precision));
        AppendPadded(out, conv, text);
        return true;
    }
    case PrintfKind::Character: {
        // A zero character prints as an empty text, so no zero byte gets into out; "%3c" then
        // gives three blanks.
        const char c = static_cast<char>(arg.i);
        AppendPadded(out, conv, c ? std::string_view(&c, 1) : std::string_view());
        return true;
    }
    case PrintfKind::Count:
        break;
    }
    return false;
}

void AppendPrintfLiteral(CNorqString& out, std::string_view text) {
    size_t pos = 0;
    for (;;) {
        const size_t pct = text.find("%%", pos);
        if (pct == std::string_view::npos) {
            out.append(text.substr(pos));
            return;
        }
        // Takes the first '%' of the pair along and skips the second: for "a%%b" it appends "a%"
        // and goes on at 'b'.
        out.append(text.substr(pos, pct + 1 - pos));
        pos = pct + 2;
    }
}

void AppendPrintfOneArgument(CNorqString& out, std::string_view format, const PrintfArg& arg,
                             char decimalSeparator) {
    bool used = false;
    size_t pos = 0;
    for (size_t pct; (pct = format.find('%', pos)) != std::string_view::npos;) {
        out.append(format.substr(pos, pct - pos));
        PrintfConversion conv;
        switch (ParsePrintfDirective(format, pct, conv)) {
        case PrintfDirective::Percent:
            out += '%';
            pos = conv.end;
            continue;
        case PrintfDirective::Invalid:
            out += '%';
            // Copies only the '%' and scans on right behind it, so a later directive still counts:
            // "%5%d" with the integer 7 gives "%57".
            pos = pct + 1;
            continue;
        case PrintfDirective::Conversion:
            break;
        }
        const std::string_view written = format.substr(pct, conv.end - pct);
        // Between the '%' and the letter only flags, digits and '.' may
        // stand; a letter there is a length modifier.
        const bool lengthModifier =
            written.substr(1, written.size() - 2).find_first_not_of("-+ #0123456789.") !=
            std::string_view::npos;
        // A conversion that does not fit leaves the argument for a later one: "%s %d" with the
        // integer 7 gives "%s 7".
        if (!used && !lengthModifier && PrintfArgFits(conv, arg)) {
            AppendPrintfConversion(out, conv, arg, decimalSeparator);
            used = true;
        } else {
            out.append(written);
        }
        pos = conv.end;
    }
    out.append(format.substr(pos));
}

bool FormatPrintfChecked(std::string_view format, std::span<const PrintfArg> args, CNorqString& out,
                         char decimalSeparator) {
    CNorqString result;
    size_t next = 0;
    size_t pos = 0;
    // Start of the literal text not yet written. A "%%" does not move it, so the whole stretch up
    // to the next conversion goes through AppendPrintfLiteral in one piece.
    size_t literalStart = 0;
    while ((pos = format.find('%', pos)) != std::string_view::npos) {
        PrintfConversion conv;
        const PrintfDirective d = ParsePrintfDirective(format, pos, conv);
        if (d == PrintfDirective::Invalid)
            return false;
        if (d == PrintfDirective::Conversion) {
            if (next >= args.size() || !PrintfArgFits(conv, args[next]))
                return false;
            AppendPrintfLiteral(result, format.substr(literalStart, pos - literalStart));
            AppendPrintfConversion(result, conv, args[next++], decimalSeparator);
            literalStart = conv.end;
        }
        pos = conv.end;
    }
    // Too few arguments are caught inside the loop, surplus ones here.
    if (next != args.size())
        return false;
    AppendPrintfLiteral(result, format.substr(literalStart));
    out.swap(result);
    return true;
}
