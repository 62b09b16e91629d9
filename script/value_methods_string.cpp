// Value methods on texts, with positions and lengths in bytes. Several of
// them also answer for arrays (length, concat, join, indexOf, slice ...):
// the receiver's kind picks the object branch or the text branch.
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/irr_xml.h"
#include "foundation/norq_string.h"
#include "foundation/printf_format.h"
#include "script/value_methods.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <strings.h>
#include <vector>
#include <wchar.h>

// Text methods turn the receiver into a byte string with GetString, read arguments through Arg
// when they need them, and leave the answer in the call node. Where the receiver is an object,
// most of the shared methods hand the work to its Symt table instead, and answering false lets the
// caller's lookup go on. RegExp arguments are not interpreted here: CallPatternMethod calls a
// script-visible method on them. Positions are byte offsets, so a multi-byte UTF-8 character can
// be cut in two. The trim methods and checkUtf8 write into the receiver itself and must be flagged
// as doing so during static initialization.
#define STRING_METHODS(X)                                                                          \
    X(length, -1, true)                                                                            \
    X(toXMLString, 0, true)                                                                        \
    X(charCodeConvert, -1, true)                                                                   \
    X(checkUtf8, 0, true)                                                                          \
    X(left, 1, true)                                                                               \
    X(right, 1, true)                                                                              \
    X(trimLeft, -1, true)                                                                          \
    X(trimRight, -1, true)                                                                         \
    X(toUpperCase, 0, true)                                                                        \
    X(toLowerCase, 0, true)                                                                        \
    X(toLocaleUpperCase, 0, true)                                                                  \
    X(toLocaleLowerCase, 0, true)                                                                  \
    X(concat, -1, true)                                                                            \
    X(join, -1, true)                                                                              \
    X(split, -1, true)                                                                             \
    X(match, 1, true)                                                                              \
    X(search, 1, true)                                                                             \
    X(replace, 2, true)                                                                            \
    X(charAt, 1, true)                                                                             \
    X(charCodeAt, 1, true)                                                                         \
    X(indexOf, -1, true)                                                                           \
    X(lastIndexOf, -1, true)                                                                       \
    X(findFirstOf, -1, true)                                                                       \
    X(findLastOf, -1, true)                                                                        \
    X(compareNoCase, 1, true)                                                                      \
    X(localeCompare, 1, true)                                                                      \
    X(slice, -1, true)                                                                             \
    X(splice, -1, true)                                                                            \
    X(substring, -1, true)                                                                         \
    X(substr, -1, true)                                                                            \
    X(translate, 0, true)                                                                          \
    X(transformChars, 0, true)

// Each entry becomes a class and an instance here, so an entry needs a matching Run below to link,
// and a Run without an entry does not compile.
STRING_METHODS(QVB_DECLARE_VALUE_METHOD)

namespace QVB {

namespace {
// The methods that change their receiver (after the instances above in
// this file, so they exist when this runs).
const bool s_receiverMethodsMarked = [] {
    // These three write to self in their Run, which the flag announces. Within one source file
    // static objects are initialized in the order of their definition, so this block has to stay
    // below the list: moved above it, the constructors would run after the flags were set.
    g_valueMethod_checkUtf8.m_changesReceiver = 1;
    g_valueMethod_trimLeft.m_changesReceiver = 1;
    g_valueMethod_trimRight.m_changesReceiver = 1;
    // length answers (or sets) every table's length.
    g_valueMethod_length.m_handlesTables = CorvelValueFn::kReadsTables;
    return true;
}();
} // namespace

void LinkStringValueMethods() {}

locale_t CollationLocale() {
    // Created at the first call and kept until the process ends; the language runs this
    // initialization once even when several threads arrive together. Later changes to the
    // environment variables have no effect.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_ALL_MASK, "", nullptr);
        return l ? l : newlocale(LC_ALL_MASK, "C", nullptr);
    }();
    return locale;
}

namespace {

// The C comparison functions promise only the sign of their answer, not its size, so scripts get a
// fixed -1, 0 or 1 through this.
int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An array receiver that the array searches answer for: it has entries and
// its smallest key is an index.
Symt* SearchableArray(const CVVal& self) {
    Symt* t = ReceiverTable(self);
    // An empty table gives null as well, so callers cannot tell it from a receiver that is no
    // array.
    return t && !t->Entries().empty() && t->IsArrayLike() ? t : nullptr;
}

// The bytes [lo, hi) of the text as the call's result.
void SetPiece(TreeNode* call, const CNorqString& text, size_t lo, size_t hi) {
    SetTextResult(call, text.data() + lo, hi - lo);
}

// substring(start, end) on bytes; shared by substring and substr.
void Substring(TreeNode* call, const CNorqString& text, int64_t start, int64_t end) {
    // The two positions may come in either order and may lie outside the text. For "hello", (3, 1)
    // gives lo 1 and hi 3, so "el"; (-2, 2) gives lo 0 and hi 2, so "he". The arithmetic is 64-bit
    // because substr passes the sum of two 32-bit numbers.
    const int64_t length = static_cast<int64_t>(text.size());
    int64_t lo = std::max<int64_t>(0, std::min(start, end));
    int64_t hi = std::min(std::max<int64_t>(0, std::max(start, end)), length);
    // This also covers an empty text and two negative positions, where lo and hi are both 0.
    // SetPiece subtracts unsigned values, so lo must not pass hi.
    if (lo >= length || lo >= hi) {
        call->GetResult().SetEmptyString();
        return;
    }
    SetPiece(call, text, static_cast<size_t>(lo), static_cast<size_t>(hi));
}

// Trims the receiver in place at one end: white space without a pattern
// (or with an empty one), else whole repetitions of the pattern.
void Trim(CVVal& self, TreeNode* args, CCorvelExecuter* ex, bool atStart) {
    // A copy, because self is overwritten at the end from bytes of this text.
    CNorqString text = self.GetString(ex);
    CNorqString pattern;
    if (ArgCount(args) >= 1)
        pattern = Arg(ex, args, 1).GetString(ex);
    size_t lo = 0, hi = text.size();
    if (pattern.empty()) {
        // The cast to unsigned char is required: isspace is undefined for the negative values a
        // plain char can have for bytes above 127.
        if (atStart)
            while (lo < hi && std::isspace(static_cast<unsigned char>(text[lo])))
                ++lo;
        else
            while (hi > lo && std::isspace(static_cast<unsigned char>(text[hi - 1])))
                --hi;
    } else {
        // Only whole repetitions go. With the pattern "aa", trimming "aaa" at the start moves lo
        // to 2; the one byte left is shorter than the pattern, so the loop stops and "a" remains.
        // The length test also keeps hi - p from falling below lo.
        const size_t p = pattern.size();
        if (atStart)
            while (hi - lo >= p && text.compare(lo, p, pattern) == 0)
                lo += p;
        else
            while (hi - lo >= p && text.compare(hi - p, p, pattern) == 0)
                hi -= p;
    }
    self.SetBytes(text.data() + lo, hi - lo);
}

// A copy of the receiver with each byte case-mapped.
void MapBytes(CVVal& self, TreeNode* call, CCorvelExecuter* ex, int (*map)(int, locale_t),
              locale_t locale) {
    // The receiver stays as it is, since the mapping runs on a copy. Bytes are mapped one at a
    // time, so the length cannot change and a multi-byte character is not mapped as a unit.
    CNorqString text = self.GetString(ex);
    for (char& c : text)
        c = static_cast<char>(map(static_cast<unsigned char>(c), locale));
    SetTextResult(call, text);
}

// Calls the method of an object argument (the RegExp methods _match,
// _search, _split, _replace) with up to two arguments; false when the
// object has no such method.
bool CallPatternMethod(CCorvelExecuter* ex, CVVal& pattern, const char* method, TreeNode* call,
                       const CVVal* a1, const CVVal* a2) {
    if (!pattern.IsObject())
        return false;
    // The copy gives the call a value of its own, apart from the argument node. The result is
    // likewise collected in a local value, so the call node is untouched when the method is
    // missing.
    CVVal holder(pattern);
    CVVal result;
    if (!ex->CallMember(&holder, KeyToAtom(method), result, a1, a2))
        return false;
    call->SetResult(result);
    return true;
}

// The class decides, not the presence of the methods. split and replace therefore treat another
// object that has a _split or _replace member as plain text, while match and search accept any
// object with the fitting method.
bool IsRegExp(const CVVal& v) {
    return v.IsObject() && v.ObjectClassAtom() == GetAtoms().regexp;
}

} // namespace

// Both texts are lowered in the collation locale before they are collated, so texts that differ
// only in case compare as equal.
int CollateNoCase(const CNorqString& a, const CNorqString& b) {
    locale_t l = CollationLocale();
    auto wide = [l](const CNorqString& s) {
        // The repair changes its text in place, so it works on a copy and the caller's text stays
        // as it was.
        CNorqString repaired = s;
        RepairUtf8(repaired);
        std::u16string u;
        Utf8ToWide(repaired, u);
        std::wstring w;
        w.reserve(u.size());
        for (char16_t c : u)
            w.push_back(static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l)));
        return w;
    };
    // The two temporary wide strings live until the end of this full expression, so the pointers
    // from c_str remain valid during the comparison.
    return Sign(wcscoll_l(wide(a).c_str(), wide(b).c_str(), l));
}

void ReplaceText(const CNorqString& text, const CNorqString& pattern, const CNorqString& with,
                 CNorqString& out) {
    // An empty pattern is found at every position and would not move the search forward, so the
    // loop below would never end.
    if (pattern.empty()) {
        out = text;
        return;
    }
    // out must be a different string from text, pattern and with: it is overwritten here and
    // cleared below while they are still being read.
    if (with.size() == pattern.size()) {
        // Same length: the text changes in place.
        out = text;
        // With equal lengths no later byte moves, so positions stay valid after each overwrite.
        // Searching on behind the inserted text keeps a replacement that contains the pattern from
        // being replaced again.
        for (size_t at = out.find(pattern); at != std::string::npos;
             at = out.find(pattern, at + with.size()))
            out.replace(at, with.size(), with);
        return;
    }
    // Building a new text avoids moving the tail at every occurrence. For "a--b--c" with "--"
    // replaced by "+", matches at 1 and 4 set from to 3 and 6; the pieces "a", "b" and the rest
    // "c" give "a+b+c".
    out.clear();
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + pattern.size();
    }
    out.append(text, from, std::string::npos);
}

} // namespace QVB

using namespace QVB;

QVB_VALUE_METHOD_RUN(length) {
    // With an argument this is the setter, without one the getter.
    Symt* t = ReceiverTable(self);
    if (ArgCount(args) >= 1) {
        // A receiver without a table has no length to set; the call still counts as handled, and
        // its result is not written.
        if (!t)
            return true;
        CVVal& result = call->GetResult();
        // The argument is converted straight into the call's result, so the assignment answers
        // with the number given. Only real arrays are resized: other objects and argument tables
        // keep their length, though the number is still the result.
        result.ToNumeric(Arg(ex, args, 1), false);
        if (t->IsArray() && t->Kind() != Symt::kKindArgSymt)
            t->SetArrayLength(result.ToInt());
        return true;
    }
    // Texts count bytes, so "é" in UTF-8 has length 2. A number or boolean gives undefined, not
    // the length of its text form.
    if (t)
        SetIntResult(call, t->Length());
    else if (self.IsString())
        call->GetResult().SetCount(self.GetString(ex).size());
    else
        call->GetResult().SetUndefined();
    return true;
}

QVB_VALUE_METHOD_RUN(toXMLString) {
    SetTextResult(call, irr::io::EscapeXmlText(self.GetString(ex)));
    return true;
}

// charCodeConvert(format [, threshold = 128]): every UTF-16 unit at or above
// the threshold is replaced by the format applied to its code. The format
// comes from the script, so it goes through the checked formatter with one
// integer argument; a unit it cannot format is dropped.
QVB_VALUE_METHOD_RUN(charCodeConvert) {
    if (ArgCount(args) < 1)
        return false;
    const CNorqString format = Arg(ex, args, 1).GetString(ex);
    const int32_t threshold = IntArg(ex, args, 2, 128);
    std::u16string units = self.ToWString(ex);
    std::u16string out;
    for (char16_t unit : units) {
        // The comparison is signed, so a negative threshold sends every unit through the format
        // and one above 65535 sends none.
        if (static_cast<int32_t>(unit) < threshold) {
            out.push_back(unit);
            continue;
        }
        // With the format "[%d]" and the default threshold, "é" (code 233) becomes "[233]". A
        // character outside the basic plane is two UTF-16 units and gives two pieces: U+1F600
        // becomes "[55357][56832]".
        const PrintfArg code = PrintfArg::Int(unit);
        CNorqString piece;
        if (!FormatPrintfChecked(format, std::span<const PrintfArg>(&code, 1), piece))
            continue;
        std::u16string wide;
        Utf8ToWide(piece, wide);
        out += wide;
    }
    CNorqString text;
    WideToUtf8(out, text);
    SetTextResult(call, text);
    return true;
}

QVB_VALUE_METHOD_RUN(checkUtf8) {
    // The receiver itself ends up as a string, and the call answers with that same value; hence
    // its place among the methods that change their receiver.
    self.GetString(ex);
    self.ConvertToString();
    call->SetResult(self);
    return true;
}

QVB_VALUE_METHOD_RUN(left) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    // A count beyond the end gives the whole text.
    SetPiece(call, text, 0, std::min<size_t>(n, text.size()));
    return true;
}

QVB_VALUE_METHOD_RUN(right) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    // The count is limited before the subtraction, which is unsigned and would otherwise wrap. For
    // "hello", 2 gives the bytes from 3, "lo"; 9 is cut to 5 and gives the whole text.
    SetPiece(call, text, text.size() - std::min<size_t>(n, text.size()), text.size());
    return true;
}

QVB_VALUE_METHOD_RUN(trimLeft) {
    // The receiver is trimmed first and then copied to the result, so the variable and the answer
    // hold the same text.
    Trim(self, args, ex, true);
    call->SetResult(self);
    return true;
}

QVB_VALUE_METHOD_RUN(trimRight) {
    Trim(self, args, ex, false);
    call->SetResult(self);
    return true;
}

namespace {
// This and CLower fit the plain C functions to the signature MapBytes expects. They ignore the
// locale argument, so toUpperCase and toLowerCase can pass null; the mapping follows the program's
// current C locale, not the collation locale.
int CUpper(int c, locale_t) {
    return std::toupper(c);
}
int CLower(int c, locale_t) {
    return std::tolower(c);
}
} // namespace

QVB_VALUE_METHOD_RUN(toUpperCase) {
    MapBytes(self, call, ex, CUpper, nullptr);
    return true;
}

QVB_VALUE_METHOD_RUN(toLowerCase) {
    MapBytes(self, call, ex, CLower, nullptr);
    return true;
}

QVB_VALUE_METHOD_RUN(toLocaleUpperCase) {
    MapBytes(self, call, ex, toupper_l, CollationLocale());
    return true;
}

QVB_VALUE_METHOD_RUN(toLocaleLowerCase) {
    MapBytes(self, call, ex, tolower_l, CollationLocale());
    return true;
}

QVB_VALUE_METHOD_RUN(concat) {
    if (Symt* t = ReceiverTable(self)) {
        // Objects without array form are left to the rest of the lookup.
        if (!t->IsArrayLike())
            return false;
        CVVal result = NewArrayValue();
        Symt* r = result.GetObject();
        // Elements are gathered in a new array, so the receiver keeps its own. Array arguments add
        // their elements and anything else is added as one: [1].concat([2, 3], 4) gives 1, 2, 3,
        // 4.
        r->Concat(*t);
        for (size_t i = 1; i <= ArgCount(args); ++i) {
            CVVal& v = Arg(ex, args, i);
            Symt* a = ReceiverTable(v);
            if (a && a->IsArrayLike())
                r->Concat(*a);
            else
                r->Push(v);
        }
        call->SetResult(result);
        return true;
    }
    // Every argument is taken as text here, so "a".concat(1, 2) gives "a12".
    CNorqString text = self.GetString(ex);
    for (size_t i = 1; i <= ArgCount(args); ++i)
        text += Arg(ex, args, i).GetString(ex);
    SetTextResult(call, text);
    return true;
}

QVB_VALUE_METHOD_RUN(join) {
    // Only objects can be joined; a text receiver is not handled.
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CNorqString separator = ",";
    if (ArgCount(args) >= 1)
        separator = Arg(ex, args, 1).GetString(ex);
    CNorqString out;
    t->Join(separator, out, ex);
    SetTextResult(call, out);
    return true;
}

// split([separator [, limit]]): a RegExp separator splits through its
// _split method; a text separator cuts at each occurrence from the left.
QVB_VALUE_METHOD_RUN(split) {
    // Numbers and other values are not converted to text for this; they are not handled.
    if (!self.IsString())
        return false;
    CVVal result = NewArrayValue();
    if (ArgCount(args) == 0) {
        // Without a separator the whole receiver becomes the single element.
        result.GetObject()->Push(self);
    } else {
        // A negative limit means none. The text branch turns it into INT32_MAX, while a RegExp's
        // _split receives the number as it is.
        const int32_t limit = IntArg(ex, args, 2, -1);
        CVVal& separator = Arg(ex, args, 1);
        if (IsRegExp(separator)) {
            CVVal limitValue(limit);
            // The array made above is dropped on this path: what _split answers becomes the
            // result, and the prototype step below does not apply to it.
            return CallPatternMethod(ex, separator, "_split", call, &self, &limitValue);
        }
        const CNorqString text = self.GetString(ex);
        result.GetObject()->Split(text, separator.GetString(ex), limit < 0 ? INT32_MAX : limit);
    }
    Symt* r = result.GetObject();
    // NewArrayValue makes an array without a prototype. It gets the standard Array one here,
    // unless it already has one or the standard object is not available.
    if (!r->PrototypeTable()) {
        CVVal& proto = ex->StandardClassObject(CCorvelExecuter::kStdArray);
        if (proto.IsObject())
            r->SetPrototype(proto);
    }
    call->SetResult(result);
    return true;
}

QVB_VALUE_METHOD_RUN(match) {
    // A plain text argument makes this answer false, as only an object can supply _match.
    return CallPatternMethod(ex, Arg(ex, args, 1), "_match", call, &self, nullptr);
}

QVB_VALUE_METHOD_RUN(search) {
    return CallPatternMethod(ex, Arg(ex, args, 1), "_search", call, &self, nullptr);
}

// replace(pattern, replacement): a RegExp pattern replaces through its
// _replace method; a text pattern replaces every occurrence, by a text or
// by what a function answers for each occurrence.
QVB_VALUE_METHOD_RUN(replace) {
    // Both arguments are evaluated before the pattern's kind is known, so a script sees their side
    // effects on every path.
    CVVal& pattern = Arg(ex, args, 1);
    CVVal& replacement = Arg(ex, args, 2);
    if (IsRegExp(pattern))
        return CallPatternMethod(ex, pattern, "_replace", call, &self, &replacement);
    // Copies, because the replacement function runs script code between the searches, and the
    // positions must keep referring to the same text.
    const CNorqString text = self.GetString(ex);
    const CNorqString what = pattern.GetString(ex);
    CNorqString out;
    if (!replacement.IsFunction()) {
        ReplaceText(text, what, replacement.GetString(ex), out);
    } else if (what.empty()) {
        // As in ReplaceText, an empty pattern must not reach the loop, which would not advance.
        out = text;
    } else {
        CVVal function(replacement);
        CVVal whatValue(what);
        size_t from = 0;
        // The function receives the matched text, the byte offset in the original text and the
        // whole text. If it answers its offset, replacing "-" in "a-b-c" finds matches at 1 and 3
        // and gives "a1b3c". When the call fails nothing is inserted, so that occurrence
        // disappears.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
            out.append(text, from, at - from);
            CVVal offset(static_cast<int32_t>(at));
            CVVal receiver(text);
            CVVal answer;
            if (ex->CallFunction(function.GetFunction(), answer, nullptr, &whatValue, &offset,
                                 &receiver))
                out.append(answer.GetString(ex));
            from = at + what.size();
        }
        out.append(text, from, std::string::npos);
    }
    SetTextResult(call, out);
    return true;
}

QVB_VALUE_METHOD_RUN(charAt) {
    // The result is a single byte, which for non-ASCII text is only a part of a character.
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    if (n >= text.size())
        call->GetResult().SetEmptyString();
    else
        SetPiece(call, text, n, n + 1);
    return true;
}

QVB_VALUE_METHOD_RUN(charCodeAt) {
    const uint32_t n = Arg(ex, args, 1).ToUInt32();
    const CNorqString text = self.GetString(ex);
    // Past the end the answer is NaN, which is why the result is a double. The unsigned cast keeps
    // codes within 0 to 255: the first byte of a UTF-8 "é" gives 195.
    const double code =
        n >= text.size() ? std::nan("") : static_cast<double>(static_cast<unsigned char>(text[n]));
    call->GetResult().SetDouble(code);
    return true;
}

QVB_VALUE_METHOD_RUN(indexOf) {
    if (ArgCount(args) < 1)
        return false;
    CVVal& search = Arg(ex, args, 1);
    const int32_t from = IntArg(ex, args, 2, 0);
    if (ReceiverTable(self)) {
        Symt* t = SearchableArray(self);
        // An empty table, or one without an index as smallest key, gets -1 written but is still
        // reported as not handled, so the lookup goes on.
        SetIntResult(call, t ? t->IndexOf(search, from) : -1);
        return t != nullptr;
    }
    const CNorqString text = self.GetString(ex);
    // A start outside the text is moved to its nearest end. An empty search text is found right at
    // the start, so "abc".indexOf("", 9) gives 3.
    const size_t start = std::min<size_t>(static_cast<size_t>(std::max(from, 0)), text.size());
    const size_t at = text.find(search.GetString(ex), start);
    SetIntResult(call, at == std::string::npos ? -1 : static_cast<int32_t>(at));
    return true;
}

QVB_VALUE_METHOD_RUN(lastIndexOf) {
    if (ArgCount(args) < 1)
        return false;
    CVVal& search = Arg(ex, args, 1);
    const int32_t from = IntArg(ex, args, 2, INT32_MAX);
    if (ReceiverTable(self)) {
        Symt* t = SearchableArray(self);
        SetIntResult(call, t ? t->LastIndexOf(search, from) : -1);
        return t != nullptr;
    }
    const CNorqString text = self.GetString(ex);
    // The second argument is the highest position at which a match may begin: in "abcabc",
    // searching "abc" from 2 gives 0 and without a limit 3. A negative value means no limit here,
    // unlike in indexOf, where it means 0.
    size_t start = static_cast<size_t>(from);
    if (from < 0 || start > text.size())
        start = text.size();
    const size_t at = text.rfind(search.GetString(ex), start);
    SetIntResult(call, at == std::string::npos ? -1 : static_cast<int32_t>(at));
    return true;
}

QVB_VALUE_METHOD_RUN(findFirstOf) {
    if (ArgCount(args) < 1)
        return false;
    // The argument is a set of bytes, not a text to find: in "key=val;x" the set "=;" is first met
    // at 3. A start that is negative or past the end gives -1, as does an empty set.
    const CNorqString bytes = Arg(ex, args, 1).GetString(ex);
    const int32_t from = ArgCount(args) == 2 ? Arg(ex, args, 2).ToInt() : 0;
    const CNorqString text = self.GetString(ex);
    size_t at = std::string::npos;
    if (from >= 0 && static_cast<size_t>(from) <= text.size())
        at = text.find_first_of(bytes, static_cast<size_t>(from));
    SetIntResult(call, at == std::string::npos ? -1 : static_cast<int32_t>(at));
    return true;
}

QVB_VALUE_METHOD_RUN(findLastOf) {
    if (ArgCount(args) < 1)
        return false;
    const CNorqString bytes = Arg(ex, args, 1).GetString(ex);
    const int32_t from = ArgCount(args) == 2 ? Arg(ex, args, 2).ToInt() : INT32_MAX;
    const CNorqString text = self.GetString(ex);
    size_t at = std::string::npos;
    // The start is the last position looked at, and one past the end is harmless to find_last_of.
    // A negative one must be stopped here, since the unsigned cast would make it a huge position
    // that searches everything. In "key=val;x" the set "=;" gives 7, and 3 when starting from 5.
    if (from >= 0)
        at = text.find_last_of(bytes, static_cast<size_t>(from));
    SetIntResult(call, at == std::string::npos ? -1 : static_cast<int32_t>(at));
    return true;
}

QVB_VALUE_METHOD_RUN(compareNoCase) {
    const CNorqString other = Arg(ex, args, 1).GetString(ex);
    // Bytes are compared without regard to case and without collation rules; localeCompare, which
    // ignores case too, orders by the user's locale.
    SetIntResult(call, Sign(strcasecmp(self.GetString(ex).c_str(), other.c_str())));
    return true;
}

QVB_VALUE_METHOD_RUN(localeCompare) {
    const CNorqString other = Arg(ex, args, 1).GetString(ex);
    SetIntResult(call, CollateNoCase(self.GetString(ex), other));
    return true;
}

QVB_VALUE_METHOD_RUN(slice) {
    const int32_t start = IntArg(ex, args, 1, 0);
    // INT32_MAX stands for a missing end, so passing that number means the same as leaving it out.
    int32_t end = IntArg(ex, args, 2, INT32_MAX);
    if (Symt* t = ReceiverTable(self)) {
        CVVal result = NewArrayValue();
        result.GetObject()->Slice(*t, start, end);
        call->SetResult(result);
        return true;
    }
    const CNorqString text = self.GetString(ex);
    const int64_t length = static_cast<int64_t>(text.size());
    // Negative positions count from the end: "hello".slice(-3, -1) gives lo 2 and hi 4, so "ll". A
    // start still below zero after that gives an empty text, and positions in the wrong order are
    // not swapped as substring does.
    int64_t lo = start < 0 ? start + length : start;
    int64_t hi = end == INT32_MAX ? length : (end < 0 ? end + length : end);
    if (lo < 0 || lo >= length || hi < lo) {
        call->GetResult().SetEmptyString();
        return true;
    }
    SetPiece(call, text, static_cast<size_t>(lo), static_cast<size_t>(std::min(hi, length)));
    return true;
}

QVB_VALUE_METHOD_RUN(splice) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CVVal removed = NewArrayValue();
    // Splice reads the call's arguments itself, changes the receiver's table in place and puts the
    // removed elements into the new array. When it answers false the result is not set, but the
    // call still counts as handled.
    if (t->Splice(removed.GetObject(), args, ex))
        call->SetResult(removed);
    return true;
}

QVB_VALUE_METHOD_RUN(substring) {
    if (ArgCount(args) < 1)
        return false;
    const int32_t start = Arg(ex, args, 1).ToInt();
    // Substring cuts the large default down to the text's length.
    const int32_t end = IntArg(ex, args, 2, INT32_MAX);
    Substring(call, self.GetString(ex), start, end);
    return true;
}

QVB_VALUE_METHOD_RUN(substr) {
    if (ArgCount(args) < 1)
        return false;
    // A 64-bit start keeps start plus count from overflowing. The second argument is a count, and
    // a negative start is not taken from the end: "hello".substr(-2, 3) becomes the range -2 to 1
    // and gives "h". A negative count reaches backwards: substr(3, -2) becomes 3 to 1 and gives
    // "el".
    const int64_t start = Arg(ex, args, 1).ToInt();
    const int64_t end = ArgCount(args) >= 2 ? start + Arg(ex, args, 2).ToInt() : INT32_MAX;
    Substring(call, self.GetString(ex), start, end);
    return true;
}

QVB_VALUE_METHOD_RUN(translate) {
    CNorqString out;
    GetApp()->Translate(out, self.GetString(ex), 0);
    SetTextResult(call, out);
    return true;
}

QVB_VALUE_METHOD_RUN(transformChars) {
    // The escaping works in place, so it gets a copy and the receiver keeps its text.
    CNorqString text = self.GetString(ex);
    EscapeMarkupForGuiXml(text);
    SetTextResult(call, text);
    return true;
}
