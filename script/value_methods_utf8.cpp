// Value methods on texts with positions and lengths in characters of the
// UTF-8 text. Characters are decoded from one-, two- and three-byte
// sequences into 16-bit codes; a byte that starts no such sequence is a
// character of its own (its byte value).
#include "script/value_methods.h"

#include <cmath>
#include <cwctype>
#include <string>

// Implements script string methods whose positions count characters while the text is stored as
// bytes. Index-based methods walk the text to turn a character index into a byte offset, work on
// the bytes there, and for searches turn the offset found back into a character count. Decode sets
// the character boundaries for the forward walks, so counting and positioning agree; rightUtf8
// steps backwards with BackLength instead. No position is cached, so each lookup costs time in
// proportion to the characters it walks over. The entries with -1 check their argument count
// themselves and return false when there is none.
#define UTF8_METHODS(X)                                                                            \
    X(lengthUtf8, 0, true)                                                                         \
    X(leftUtf8, 1, true)                                                                           \
    X(rightUtf8, 1, true)                                                                          \
    X(toLocaleUpperCaseUtf8, 0, true)                                                              \
    X(toLocaleLowerCaseUtf8, 0, true)                                                              \
    X(charAtUtf8, 1, true)                                                                         \
    X(charCodeAtUtf8, 1, true)                                                                     \
    X(indexOfUtf8, -1, true)                                                                       \
    X(lastIndexOfUtf8, -1, true)                                                                   \
    X(localeCompareUtf8, 1, true)                                                                  \
    X(substringUtf8, -1, true)                                                                     \
    X(substrUtf8, -1, true)

UTF8_METHODS(QVB_DECLARE_VALUE_METHOD)

namespace QVB {

// Does nothing when called; a reference to it from another file makes the linker take this object
// file, and the methods defined in it, out of a static library.
void LinkUtf8ValueMethods() {}

namespace {

// Where plain char is signed, a byte such as 0xC3 would read as -61 and fail the range tests
// below, hence the cast.
inline unsigned char At(const CNorqString& s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Decodes the character at byte position p (p < size); its byte length
// goes to length.
uint32_t Decode(const CNorqString& s, size_t p, size_t& length) {
    const unsigned char b = At(s, p);
    const size_t rest = s.size() - p;
    // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. A zero byte is refused as a second byte, so a
    // lead byte just before a zero stands alone and the zero stays visible to CharCount's
    // stopAtZero test.
    if (b >= 0xC0 && b <= 0xDF && rest >= 2 && At(s, p + 1) != 0) {
        length = 2;
        return ((b & 0x1Fu) << 6) | (At(s, p + 1) & 0x3Fu);
    }
    // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
    if (b >= 0xE0 && rest >= 3 && At(s, p + 1) != 0 && At(s, p + 2) != 0) {
        length = 3;
        return ((b & 0x0Fu) << 12) | ((At(s, p + 1) & 0x3Fu) << 6) | (At(s, p + 2) & 0x3Fu);
    }
    // The length is at least 1 on every path; the loops that advance by it depend on that to end.
    length = 1;
    return b;
}

// Byte length of the character that ends at byte position end (end > 0).
size_t BackLength(const CNorqString& s, size_t end) {
    // The checks on end keep the reads inside the text and the result no larger than end, so the
    // subtraction in BytePosFromEnd cannot wrap.
    auto continuation = [&](size_t i) { return (At(s, i) & 0xC0) == 0x80; };
    if (!continuation(end - 1))
        return 1;
    if (end >= 2 && At(s, end - 2) >= 0xC0 && At(s, end - 2) <= 0xDF)
        return 2;
    if (end >= 3 && continuation(end - 2))
        return 3;
    return 1;
}

// Byte position of character index n, or npos when the text ends first.
size_t BytePos(const CNorqString& s, int64_t n) {
    size_t p = 0, length = 0;
    for (int64_t i = 0; i < n; ++i) {
        // The test comes before each step, so an index equal to the character count gives size()
        // and only a larger one gives npos. For "aé", index 2 gives 3 and index 3 gives npos.
        // Callers that read a character must therefore rule out both values.
        if (p >= s.size())
            return std::string::npos;
        Decode(s, p, length);
        p += length;
    }
    return p;
}

// Byte position where the last n characters begin (0 when the text has
// fewer).
size_t BytePosFromEnd(const CNorqString& s, int64_t n) {
    size_t p = s.size();
    for (int64_t i = 0; i < n; ++i) {
        if (p == 0)
            return 0;
        p -= BackLength(s, p);
    }
    return p;
}

// Number of characters in the first bytes bytes.
int64_t CharCount(const CNorqString& s, size_t bytes, bool stopAtZero) {
    int64_t count = 0;
    size_t length = 0;
    // A character is counted when it starts before the limit, so a byte offset on a character
    // boundary converts to that character's index.
    for (size_t p = 0; p < bytes && p < s.size(); p += length, ++count) {
        if (stopAtZero && s[p] == 0)
            break;
        Decode(s, p, length);
    }
    return count;
}

// A copy of the receiver, made valid UTF-8, with each character
// case-mapped in the collation locale. A character the mapping leaves
// alone keeps its bytes.
void MapCharacters(const CVVal& self, TreeNode* call, CCorvelExecuter* ex, bool upper) {
    // GetString and ConvertToString work on this copy, so the conversion does not change the
    // receiver itself.
    CVVal copy(self);
    copy.GetString(ex);
    copy.ConvertToString();
    const CNorqString text = copy.GetString(ex);
    locale_t l = CollationLocale();
    CNorqString out;
    size_t length = 0;
    for (size_t p = 0; p < text.size(); p += length) {
        const uint32_t c = Decode(text, p, length);
        const uint32_t m = static_cast<uint32_t>(upper ? towupper_l(static_cast<wint_t>(c), l)
                                                       : towlower_l(static_cast<wint_t>(c), l));
        // A lone byte from 0x80 up decodes to its byte value, which is not a real character code.
        // Mapping it could turn one raw byte into a two-byte sequence for an unrelated letter, so
        // it is copied as it is.
        if (m == c || m > 0xFFFF || (length == 1 && c >= 0x80))
            out.append(text, p, length);
        else
            AppendCodePointUtf8(out, m);
    }
    SetTextResult(call, out);
}

// substring in characters: the characters [lo, hi) of the text.
void SubstringUtf8(TreeNode* call, const CNorqString& text, int64_t start, int64_t end) {
    const int64_t count = CharCount(text, text.size(), false);
    // The bounds may come in either order and are clamped to the text: for "héllo", 4 and 1 become
    // lo 1 and hi 4, which are bytes 1 to 5 and give "éll".
    const int64_t lo = std::max<int64_t>(0, std::min(start, end));
    const int64_t hi = std::min(std::max<int64_t>(0, std::max(start, end)), count);
    // Also covers the empty text. Past this point lo is below count, so BytePos finds it and from
    // is a valid offset.
    if (lo >= count || lo >= hi) {
        call->GetResult().SetEmptyString();
        return;
    }
    const size_t from = BytePos(text, lo);
    const size_t to = BytePos(text, hi);
    SetTextResult(call, text.data() + from, (to == std::string::npos ? text.size() : to) - from);
}

} // namespace

} // namespace QVB

using namespace QVB;

QVB_VALUE_METHOD_RUN(lengthUtf8) {
    // A table receiver reports its own length. For a string the count ends at the first zero byte,
    // unlike the other counts in this file, and any other receiver gives undefined.
    if (Symt* t = ReceiverTable(self))
        SetIntResult(call, t->Length());
    else if (self.IsString()) {
        const CNorqString text = self.GetString(ex);
        call->GetResult().SetCount(static_cast<uint64_t>(CharCount(text, text.size(), true)));
    } else
        call->GetResult().SetUndefined();
    return true;
}

QVB_VALUE_METHOD_RUN(leftUtf8) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    const size_t end = BytePos(text, n);
    // A count beyond the text yields the whole text.
    SetTextResult(call, text.data(), end == std::string::npos ? text.size() : end);
    return true;
}

QVB_VALUE_METHOD_RUN(rightUtf8) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    const size_t from = BytePosFromEnd(text, n);
    SetTextResult(call, text.data() + from, text.size() - from);
    return true;
}

QVB_VALUE_METHOD_RUN(toLocaleUpperCaseUtf8) {
    MapCharacters(self, call, ex, true);
    return true;
}

QVB_VALUE_METHOD_RUN(toLocaleLowerCaseUtf8) {
    MapCharacters(self, call, ex, false);
    return true;
}

QVB_VALUE_METHOD_RUN(charAtUtf8) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    const size_t p = BytePos(text, n);
    // An index equal to the length gives size() rather than npos, so both are tested before
    // decoding.
    if (p == std::string::npos || p >= text.size()) {
        call->GetResult().SetUndefined();
        return true;
    }
    size_t length = 0;
    Decode(text, p, length);
    SetTextResult(call, text.data() + p, length);
    return true;
}

QVB_VALUE_METHOD_RUN(charCodeAtUtf8) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    const size_t p = BytePos(text, n);
    size_t length = 0;
    // Out of range gives NaN, which is why the result is set as a double even for whole codes.
    const double code = p == std::string::npos || p >= text.size()
                            ? std::nan("")
                            : static_cast<double>(Decode(text, p, length));
    call->GetResult().SetDouble(code);
    return true;
}

QVB_VALUE_METHOD_RUN(indexOfUtf8) {
    if (ArgCount(args) < 1)
        return false;
    const CNorqString search = Arg(ex, args, 1).GetString(ex);
    const int32_t from = IntArg(ex, args, 2, 0);
    const CNorqString text = self.GetString(ex);
    int32_t result = -1;
    // The upper bound is inclusive, so a search may start right at the end of the text, and it
    // ensures BytePos does not return npos here.
    if (from >= 0 && from <= CharCount(text, text.size(), false)) {
        const size_t at = text.find(search, BytePos(text, from));
        // The match is a byte offset: "b" in "aéb" is found at byte 3, and the two characters
        // before it make the result 2.
        if (at != std::string::npos)
            result = static_cast<int32_t>(CharCount(text, at, false));
    }
    SetIntResult(call, result);
    return true;
}

QVB_VALUE_METHOD_RUN(lastIndexOfUtf8) {
    if (ArgCount(args) < 1)
        return false;
    const CNorqString search = Arg(ex, args, 1).GetString(ex);
    const int32_t from = IntArg(ex, args, 2, INT32_MAX);
    const CNorqString text = self.GetString(ex);
    // A negative start and one past the end both search back from the end of the text.
    size_t start = from < 0 ? std::string::npos : BytePos(text, from);
    if (start == std::string::npos)
        start = text.size();
    const size_t at = text.rfind(search, start);
    SetIntResult(call, at == std::string::npos ? -1 : static_cast<int32_t>(CharCount(text, at, false)));
    return true;
}

QVB_VALUE_METHOD_RUN(localeCompareUtf8) {
    const CNorqString other = Arg(ex, args, 1).GetString(ex);
    const CNorqString text = self.GetString(ex);
    locale_t l = CollationLocale();
    size_t p = 0, q = 0, lp = 0, lq = 0;
    for (;;) {
        const bool endA = p >= text.size(), endB = q >= other.size();
        if (endA && endB) {
            SetIntResult(call, 0);
            return true;
        }
        // An ended text supplies 0, so a prefix sorts first: "ab" against "abc" gives 0 - 99 =
        // -99. The result is the difference of the lower-cased codes, not just -1, 0 or 1.
        const int32_t a = endA ? 0 : static_cast<int32_t>(towlower_l(Decode(text, p, lp), l));
        const int32_t b = endB ? 0 : static_cast<int32_t>(towlower_l(Decode(other, q, lq), l));
        if (a != b) {
            SetIntResult(call, a - b);
            return true;
        }
        p += lp;
        q += lq;
    }
}

QVB_VALUE_METHOD_RUN(substringUtf8) {
    if (ArgCount(args) < 1)
        return false;
    const int32_t start = Arg(ex, args, 1).ToInt();
    // The default end is cut down to the character count in SubstringUtf8.
    const int32_t end = IntArg(ex, args, 2, INT32_MAX);
    SubstringUtf8(call, self.GetString(ex), start, end);
    return true;
}

QVB_VALUE_METHOD_RUN(substrUtf8) {
    if (ArgCount(args) < 1)
        return false;
    const int64_t start = Arg(ex, args, 1).ToInt();
    // The second argument is a length, so 2 and 3 select the characters [2, 5). The 64-bit start
    // keeps a large start plus a large length from overflowing.
    const int64_t end = ArgCount(args) >= 2 ? start + Arg(ex, args, 2).ToInt() : INT32_MAX;
    SubstringUtf8(call, self.GetString(ex), start, end);
    return true;
}
