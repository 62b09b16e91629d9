// The string built-ins: length and case, pieces of a text, searching and
// counting, replacing and splitting (also into a store array), printf-style
// and number formatting, case-insensitive and locale comparison, the C
// library's locale and regular-expression matching.
//
// Texts are the UTF-8 bytes of script values; positions and lengths count
// bytes, and positions that scripts give or get count from 1 (-1: not
// found), unless a function says otherwise.
#include "foundation/key_path.h"
#include "foundation/number_text.h"
#include "foundation/printf_format.h"
#include "foundation/store.h"
#include "platform/locale_names.h"
#include "platform/regex_engine.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/symt.h"
#include "script/value_methods.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string_view>

namespace QVB {

namespace {

void SetText(TreeNode* callNode, std::string_view text) {
    callNode->GetResult().SetBytes(text.data(), text.size());
}

void SetPosition(TreeNode* callNode, size_t at) {
    callNode->GetResult().SetInt(at == std::string::npos ? -1 : static_cast<int32_t>(at + 1));
}

// A copy of a string value with each byte mapped by the C library (the
// process's C locale); other values come back unchanged.
void MapCase(CCorvelExecuter* executer, TreeNode* callNode, int (*map)(int)) {
    CVVal& value = executer->EvalArg(callNode, 1);
    if (!value.IsString()) {
        callNode->SetResult(value);
        return;
    }
    CNorqString text = value.GetString(executer);
    for (char& c : text)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    SetText(callNode, text);
}

// trimleft / trimright: the set (argument 2) is read first; an empty set
// means white space. Other values than strings come back unchanged.
void TrimSet(CCorvelExecuter* executer, TreeNode* callNode, bool atStart) {
    CNorqString set = fnargs::Text(executer, callNode, 2);
    CVVal& value = executer->EvalArg(callNode, 1);
    if (!value.IsString()) {
        callNode->SetResult(value);
        return;
    }
    if (set.empty())
        set = " \t\n\v\f\r";
    const CNorqString& text = value.GetString(executer);
    size_t lo = 0, hi = text.size();
    if (atStart) {
        lo = text.find_first_not_of(set);
        if (lo == std::string::npos)
            lo = hi;
    } else {
        size_t last = text.find_last_not_of(set);
        hi = last == std::string::npos ? 0 : last + 1;
    }
    SetText(callNode, std::string_view(text).substr(lo, hi - lo));
}

// left / right: the count (unsigned, so a negative one takes everything)
// is read before the text.
void TakeEnd(CCorvelExecuter* executer, TreeNode* callNode, bool fromStart) {
    const size_t n = executer->EvalArg(callNode, 2).ToUInt32();
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const size_t take = std::min(n, text.size());
    SetText(callNode, fromStart ? text.substr(0, take) : text.substr(text.size() - take));
}

// The three comparisons read argument 2 before argument 1.
void CompareArgs(CCorvelExecuter* executer, TreeNode* callNode, CNorqString& a, CNorqString& b) {
    b = fnargs::Text(executer, callNode, 2);
    a = fnargs::Text(executer, callNode, 1);
}

// Next character of a UTF-8 text (lenient: a byte that starts no sequence
// is its own code); 0 at the end.
uint32_t NextChar(std::string_view text, size_t& at) {
    if (at >= text.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const int n = Utf8SequenceLength(p + at, p + text.size());
    if (n <= 1) {
        return p[at++];
    }
    uint32_t c = p[at] & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i)
        c = (c << 6) | (p[at + i] & 0x3F);
    at += static_cast<size_t>(n);
    return c;
}

// The C library's category numbers as catalogue scripts write them
// (0 all, 1 collate, 2 character types, 3 monetary, 4 numeric, 5 time),
// mapped to this C library's categories; -1 for any other number.
int LocaleCategory(int32_t number) {
    static const int kCategories[] = {LC_ALL,      LC_COLLATE, LC_CTYPE,
                                      LC_MONETARY, LC_NUMERIC, LC_TIME};
    return number >= 0 && number < 6 ? kCategories[number] : -1;
}

// Sets a locale for the calling thread only: other script threads, the
// server and every wire text keep theirs. The numeric category always stays
// "C": the program reads and writes every number text in the C conventions,
// and a comma as decimal separator would corrupt stored numbers.
void ApplyLocale(int category, const CNorqString& name) {
    if (category == LC_NUMERIC)
        return;
    if (platform::SetThreadLocale(category, name) && category == LC_ALL &&
        platform::ThreadLocaleName(LC_NUMERIC) != "C")
        platform::SetThreadLocale(LC_NUMERIC, "C");
}

// MatchAt / MatchBehind: the first match at or after a 0-based position.
void MatchFrom(CCorvelExecuter* executer, TreeNode* callNode, bool end) {
    const CNorqString pattern = fnargs::Text(executer, callNode, 1);
    const CNorqString& text = fnargs::Text(executer, callNode, 2);
    const double position = fnargs::Number(executer->EvalArg(callNode, 3));
    double result = -1;
    if (position >= 0 && position < static_cast<double>(text.size())) {
        platform::RegexPattern regex(pattern, 0);
        platform::RegexMatch match;
        if (regex.Match(text, static_cast<size_t>(position), match) ==
            platform::RegexStatus::Matched)
            result = static_cast<double>(end ? match.End() : match.Start());
    }
    callNode->GetResult().SetDouble(result);
}

// The scanner of sprintf: which argument kind a conversion letter takes.
enum class Letter { None, Text, Floating, Integer };

Letter ConversionLetter(char c) {
    if (c == 's' || c == 'S')
        return Letter::Text;
    if (c != 0 && std::strchr("eEfgG", c))
        return Letter::Floating;
    if (c != 0 && std::strchr("cCdiouxX", c))
        return Letter::Integer;
    return Letter::None;
}

// Whether formatstring's pattern "%.?[0-9]*[e,f,g]" matches anywhere: a '%',
// at most one byte other than a line feed, digits, then 'e', ',', 'f' or 'g'.
bool HasFloatingFormat(std::string_view format) {
    auto endsWell = [&](size_t j) {
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            ++j;
        return j < format.size() && format[j] != 0 && std::strchr("e,fg", format[j]);
    };
    for (size_t i = format.find('%'); i != std::string::npos; i = format.find('%', i + 1)) {
        if (endsWell(i + 1))
            return true;
        if (i + 1 < format.size() && format[i + 1] != '\n' && endsWell(i + 2))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------
// Length and case

QVB_USER_FN(strlen) {
    CVVal& value = executer->EvalArg(callNode, 1);
    if (value.IsString())
        callNode->GetResult().SetCount(value.GetString(executer).size());
    else
        callNode->GetResult().SetUndefined();
}

QVB_USER_FN(strlenutf8) {
    CVVal& value = executer->EvalArg(callNode, 1);
    if (!value.IsString()) {
        callNode->GetResult().SetUndefined();
        return;
    }
    std::string_view text = value.GetString(executer);
    uint64_t count = 0;
    for (size_t at = 0; at < text.size(); ++count)
        NextChar(text, at);
    callNode->GetResult().SetCount(count);
}

QVB_USER_FN(tolower) {
    MapCase(executer, callNode, ::tolower);
}

QVB_USER_FN(toupper) {
    MapCase(executer, callNode, ::toupper);
}

// ---------------------------------------------------------------------
// Pieces of a text

QVB_USER_FN(left) {
    TakeEnd(executer, callNode, true);
}

QVB_USER_FN(right) {
    TakeEnd(executer, callNode, false);
}

QVB_USER_FN(mid) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const int32_t start = executer->EvalArg(callNode, 2).ToInt();
    const int32_t count = executer->EvalArg(callNode, 3).ToInt();
    if (start < 1 || static_cast<size_t>(start) > text.size()) {
        callNode->GetResult().SetEmptyString();
        return;
    }
    std::string_view rest = std::string_view(text).substr(static_cast<size_t>(start - 1));
    SetText(callNode, count < 0 ? rest : rest.substr(0, static_cast<size_t>(count)));
}

QVB_USER_FN(substr) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const int32_t from = executer->EvalArg(callNode, 2).ToInt();
    const int32_t to = executer->EvalArg(callNode, 3).ToInt();
    if (from < 1 || from > to ||
        static_cast<int64_t>(from) > static_cast<int64_t>(text.size()) + 1) {
        std::fputs("RUN ERROR: substring from, to arguments run out of string boundaries or from "
                   "pos is not less than to.\n",
                   stderr);
        callNode->GetResult().SetEmptyString();
        return;
    }
    SetText(callNode,
            text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
}

// Positions outside the text (from < 1, from > length + 1) and negative
// counts leave the text unchanged.
QVB_USER_FN(strerase) {
    CNorqString text = fnargs::Text(executer, callNode, 1);
    const int32_t from = executer->EvalArg(callNode, 2).ToInt();
    const int32_t count = executer->EvalArg(callNode, 3).ToInt();
    if (from >= 1 && static_cast<size_t>(from) <= text.size() + 1 && count > 0)
        text.erase(static_cast<size_t>(from - 1), static_cast<size_t>(count));
    SetText(callNode, text);
}

QVB_USER_FN(trimleft) {
    TrimSet(executer, callNode, true);
}

QVB_USER_FN(trimright) {
    TrimSet(executer, callNode, false);
}

// ---------------------------------------------------------------------
// Searching

// Both texts end at their first zero byte, as a C string search sees them.
QVB_USER_FN(find) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString search = fnargs::Text(executer, callNode, 2);
    const char* at = std::strstr(text.c_str(), search.c_str());
    SetPosition(callNode, at ? static_cast<size_t>(at - text.c_str()) : std::string::npos);
}

QVB_USER_FN(rfind) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    SetPosition(callNode, text.rfind(fnargs::Text(executer, callNode, 2)));
}

// findex(text, search, start, direction): the search begins at byte
// start - 1; a start of 0 searches backwards from the end and finds
// nothing forwards.
QVB_USER_FN(findex) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString search = fnargs::Text(executer, callNode, 2);
    const uint32_t start = executer->EvalArg(callNode, 3).ToUInt32();
    const int32_t direction = executer->EvalArg(callNode, 4).ToInt();
    const size_t from = start == 0 ? std::string::npos : start - 1;
    SetPosition(callNode, direction < 0 ? text.rfind(search, from) : text.find(search, from));
}

// findlastof(text, characters [, position]): the position is 0-based and
// taken as it is; without the characters the result is -1.
QVB_USER_FN(findlastof) {
    const size_t n = ArgCount(callNode);
    if (n < 2) {
        callNode->GetResult().SetInt(-1);
        return;
    }
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString set = fnargs::Text(executer, callNode, 2);
    size_t at = std::string::npos;
    if (n >= 3) {
        const int64_t position = executer->EvalArg(callNode, 3).ToInt();
        at = position < 0 ? std::string::npos : static_cast<size_t>(position);
    }
    SetPosition(callNode, text.find_last_of(set, at));
}

QVB_USER_FN(substrcount) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString search = fnargs::Text(executer, callNode, 2);
    int32_t count = 0;
    if (!search.empty())
        for (size_t at = text.find(search); at != std::string::npos;
             at = text.find(search, at + search.size()))
            ++count;
    callNode->GetResult().SetInt(count);
}

// ---------------------------------------------------------------------
// Replacing and splitting

QVB_USER_FN(replace) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString search = fnargs::Text(executer, callNode, 2);
    const CNorqString& with = fnargs::Text(executer, callNode, 3);
    CNorqString out;
    ReplaceText(text, search, with, out);
    SetText(callNode, out);
}

// split(text, head, tail, separator): head and tail are variable names of
// the current scope, written and never evaluated.
QVB_USER_FN(split) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString& separator = fnargs::Text(executer, callNode, 4);
    CNorqString head, tail;
    const bool split = text.SplitAt(separator.c_str(), head, tail);
    Symt* scope = executer->CurrentScope();
    const CNorqString* parts[] = {&head, &tail};
    for (size_t i = 0; i < 2; ++i) {
        TreeNode* name = callNode->GetChild(i + 2);
        if (scope && name && name->GetOp() == NodeOp::Identifier)
            if (CVVal* slot = scope->GetOrAddProperty(name->GetNameKey()))
                slot->SetString(*parts[i]);
    }
    callNode->GetResult().SetInt(split ? 1 : 0);
}

// stringtoarray(text, array path, separator): the parts go to
// <path>[i].VALUE below the session path, after the old array is deleted.
QVB_USER_FN(stringtoarray) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const CNorqString path = fnargs::SessionPath(executer, fnargs::Text(executer, callNode, 2));
    const CNorqString& separator = fnargs::Text(executer, callNode, 3);
    g_pStore->Delete(path);
    std::vector<CNorqString> parts;
    if (separator.empty())
        text.Split(' ', parts, true);
    else
        text.Split(separator.c_str(), parts);
    for (size_t i = 0; i < parts.size(); ++i)
        g_pStore->SetString(JoinStoragePath(FormatIndexedPath(path, static_cast<int>(i)), "VALUE"),
                            parts[i]);
    callNode->GetResult().SetInt(static_cast<int32_t>(parts.size()));
}

// ---------------------------------------------------------------------
// Formatting

// sprintf(format, values ...): the format is cut into segments, each ending
// with a conversion letter that takes the next argument (text for "sS",
// double for "eEfgG", integer for "cCdiouxX"); each segment is formatted
// with its one argument, and what is left when the arguments run out is
// copied as it stands.
QVB_USER_FN(sprintf) {
    const size_t count = ArgCount(callNode);
    if (count == 0)
        return;
    const CNorqString format = fnargs::Text(executer, callNode, 1);
    CNorqString out;
    size_t segment = 0, next = 2;
    bool pending = false;
    char previous = 0;
    for (size_t i = 0; i < format.size(); previous = format[i], ++i) {
        const char c = format[i];
        if (!pending) {
            pending = c == '%' && previous != '%';
            continue;
        }
        const Letter kind = ConversionLetter(c);
        if (kind == Letter::None)
            continue;
        if (next > count)
            break;
        CVVal& value = executer->EvalArg(callNode, next++);
        PrintfArg arg = PrintfArg::Int(value.ToInt());
        CNorqString text;
        if (kind == Letter::Text) {
            text = value.GetString(executer);
            arg = PrintfArg::String(text);
        } else if (kind == Letter::Floating) {
            arg = PrintfArg::Double(fnargs::Number(value));
        }
        AppendPrintfOneArgument(out, std::string_view(format).substr(segment, i + 1 - segment),
                                arg);
        segment = i + 1;
        pending = false;
    }
    out.append(format, segment, std::string::npos);
    SetText(callNode, out);
}

// formatstring(value, format): a floating format gets the value's number,
// else a "%s" format the value's text; other formats give the text.
QVB_USER_FN(formatstring) {
    const CNorqString value = fnargs::Text(executer, callNode, 1);
    const CNorqString& format = fnargs::Text(executer, callNode, 2);
    CNorqString out;
    if (HasFloatingFormat(format))
        AppendPrintfOneArgument(out, format, PrintfArg::Double(StringToDouble(value.c_str())));
    else if (format.find("%s") != std::string::npos)
        AppendPrintfOneArgument(out, format, PrintfArg::String(value));
    else
        out = value;
    SetText(callNode, out);
}

QVB_USER_FN(formatiertezahl) {
    const double value = fnargs::Number(executer->EvalArg(callNode, 1));
    const int32_t decimals = executer->EvalArg(callNode, 2).ToInt();
    const bool group = executer->EvalArg(callNode, 3).ToInt() != 0;
    const CNorqString decimalText = fnargs::Text(executer, callNode, 4);
    const CNorqString groupText = fnargs::Text(executer, callNode, 5);
    const bool blankZero = executer->EvalArg(callNode, 6).ToInt() != 0;
    const bool pad = executer->EvalArg(callNode, 7).ToInt() != 0;
    std::string_view decimalSeparator = std::string_view(decimalText).substr(0, 1);
    std::string_view groupSeparator = std::string_view(groupText).substr(0, 1);
    SetText(callNode, FormatNumberText(value, decimals, group, decimalSeparator, groupSeparator,
                                       blankZero, pad));
}

QVB_USER_FN(chr) {
    const int32_t code = executer->EvalArg(callNode, 1).ToInt();
    CVVal& result = callNode->GetResult();
    result.SetEmptyString();
    // Written into the buffer, so that code 0 gives its one zero byte.
    if (code < 256)
        result.GetStringBuffer().assign(1, static_cast<char>(code & 0xFF));
}

// ---------------------------------------------------------------------
// Comparison and locale

QVB_USER_FN(comparenocase) {
    CNorqString a, b;
    CompareArgs(executer, callNode, a, b);
    callNode->GetResult().SetInt(strcasecmp(a.c_str(), b.c_str()));
}

QVB_USER_FN(collatenocase) {
    CNorqString a, b;
    CompareArgs(executer, callNode, a, b);
    callNode->GetResult().SetInt(CollateNoCase(a, b));
}

// The difference of the first unequal pair of characters, each lower-cased
// in the collation locale; 0 when both texts end together.
QVB_USER_FN(collatenocaseutf8) {
    CNorqString a, b;
    CompareArgs(executer, callNode, a, b);
    locale_t locale = CollationLocale();
    size_t i = 0, j = 0;
    int32_t difference = 0;
    while (difference == 0 && (i < a.size() || j < b.size())) {
        const auto ca =
            static_cast<int32_t>(towlower_l(static_cast<wint_t>(NextChar(a, i)), locale));
        const auto cb =
            static_cast<int32_t>(towlower_l(static_cast<wint_t>(NextChar(b, j)), locale));
        difference = ca - cb;
    }
    callNode->GetResult().SetInt(difference);
}

// setlocale([locale [, category]]): the name of the category's locale
// before the call; a non-empty name is then set. One argument sets every
// category; an unknown category number changes nothing.
QVB_USER_FN(setlocale) {
    const size_t count = ArgCount(callNode);
    if (count == 0) {
        callNode->GetResult().SetEmptyString();
        return;
    }
    const CNorqString name = fnargs::Text(executer, callNode, 1);
    const int category =
        count >= 2 ? LocaleCategory(executer->EvalArg(callNode, 2).ToInt()) : LC_ALL;
    if (category < 0) {
        callNode->GetResult().SetEmptyString();
        return;
    }
    SetText(callNode, platform::ThreadLocaleName(category));
    if (!name.empty())
        ApplyLocale(category, name);
}

// ---------------------------------------------------------------------
// Regular expressions (case-sensitive, no flags)

QVB_USER_FN(Match) {
    const CNorqString pattern = fnargs::Text(executer, callNode, 1);
    const CNorqString& text = fnargs::Text(executer, callNode, 2);
    platform::RegexPattern regex(pattern, 0);
    callNode->GetResult().SetInt(regex.Search(text) ? 1 : 0);
}

QVB_USER_FN(MatchAt) {
    MatchFrom(executer, callNode, false);
}

QVB_USER_FN(MatchBehind) {
    MatchFrom(executer, callNode, true);
}

// ---------------------------------------------------------------------
// Registration, in three blocks of the built-in list

void RegisterStringFunctions() {
    AddBuiltin<QVBUserFn_strlen>("strlen", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_strlenutf8>("strlenutf8", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_replace>("replace", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_left>("left", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_right>("right", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_trimleft>("trimleft", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_trimright>("trimright", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_mid>("mid", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_substr>("substr", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_split>("split", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_tolower>("tolower", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_toupper>("toupper", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_find>("find", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_rfind>("rfind", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_findex>("findex", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_findlastof>("findlastof", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_formatiertezahl>("formatiertezahl", kReturnsValue, 7);
    AddBuiltin<QVBUserFn_strerase>("strerase", kReturnsValue, 3);
}

void RegisterStringFormatFunctions() {
    AddBuiltin<QVBUserFn_stringtoarray>("stringtoarray", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_sprintf>("sprintf", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_formatstring>("formatstring", kReturnsValue, 2);
}

void RegisterStringCompareFunctions() {
    AddBuiltin<QVBUserFn_chr>("chr", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_comparenocase>("comparenocase", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_collatenocase>("collatenocase", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_collatenocaseutf8>("collatenocaseutf8", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setlocale>("setlocale", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_substrcount>("substrcount", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_Match>("Match", kReturnsValue, 2, false);
    AddBuiltin<QVBUserFn_MatchAt>("MatchAt", kReturnsValue, 3, false);
    AddBuiltin<QVBUserFn_MatchBehind>("MatchBehind", kReturnsValue, 3, false);
}

} // namespace QVB
