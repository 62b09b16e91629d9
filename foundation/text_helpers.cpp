// Small helpers on texts and string arrays (see text_helpers.h).

#include "foundation/text_helpers.h"

void ReplaceCharWithText(CNorqString& text, char c, const CNorqString& replacement) {
    // Searching on behind the inserted text keeps the loop finite when the replacement holds the
    // character itself: ';' -> ";;" turns "a;b" into "a;;b".
    for (size_t at = text.find(c); at != std::string::npos;
         at = text.find(c, at + replacement.size())) {
        text.replace(at, 1, replacement);
    }
}

void ReplaceLeadingChar(CNorqString& text, char c, const CNorqString& replacement) {
    size_t at = 0;
    while (at < text.size() && text[at] == c) {
        text.replace(at, 1, replacement);
        at += replacement.size();
    }
}

void ReplaceTrailingChar(CNorqString& text, char c, const CNorqString& replacement) {
    // Count the run first: the replacement may end with the character.
    size_t run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == c)
        ++run;
    // The run is exchanged in one step for as many copies: "a  " with ' ' -> "@" counts 2 and
    // gives "a@@".
    CNorqString tail;
    for (size_t i = 0; i < run; ++i)
        tail += replacement;
    text.replace(text.size() - run, run, tail);
}

void TrimTrailingSemicolons(CNorqString& text) {
    // The search answers npos for an empty text and for one of semicolons alone; both end up
    // empty.
    size_t end = text.find_last_not_of(';');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

// Steps over n separators and takes what lies before the next one: for "a;b;c" and n = 1, start is
// 2 and end is 3, giving "b". Since out is cleared first, it must not be the same object as text.
void GetDelimitedField(CNorqString& out, int32_t n, const CNorqString& text) {
    out.clear();
    if (n < 0)
        return;
    size_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        size_t semi = text.find(';', start);
        if (semi == std::string::npos)
            return;
        start = semi + 1;
    }
    size_t end = text.find(';', start);
    out.assign(text, start, end == std::string::npos ? std::string::npos : end - start);
}

void SplitToStringArray(const CNorqString& text, CNorqStringArray& array, char separator) {
    array.clear();
    size_t start = 0;
    for (;;) {
        size_t sep = text.find(separator, start);
        // The rest behind the last separator counts only when it is not empty, so "a;" gives one
        // element and an empty text gives none.
        if (sep == std::string::npos) {
            if (start < text.size())
                array.emplace_back(text.substr(start));
            return;
        }
        array.emplace_back(text.substr(start, sep - start));
        start = sep + 1;
    }
}

int32_t StringArrayIndexOf(const CNorqString& text, const CNorqStringArray& array,
                           bool ignoreCase) {
    for (size_t i = 0; i < array.size(); ++i) {
        if (ignoreCase ? array[i].CompareNoCase(text.c_str()) == 0 : array[i] == text)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int CompareFilterTexts(const CNorqString& filter, const CNorqString& value) {
    if (!filter.empty() && filter != "*" && !value.empty() && filter != value)
        return 0;
    return 1;
}

size_t AddToStringVector(std::vector<CNorqString>& vector, const char* text) {
    vector.emplace_back(text ? text : "");
    return vector.size();
}

void CopyStringVector(std::vector<CNorqString>& target, const std::vector<CNorqString>& source) {
    if (&target != &source)
        target = source;
}

CNorqString JoinCommaList(const std::vector<CNorqString>& vector) {
    CNorqString out;
    for (size_t i = 0; i < vector.size(); ++i) {
        if (i)
            out += ',';
        out += vector[i];
    }
    // The elements are joined unquoted, so a comma that ends the last element goes too: "a" and
    // "b," give "a,b".
    while (!out.empty() && out.back() == ',')
        out.pop_back();
    return out;
}

CNorqString MakeSafeFileName(const CNorqString& text) {
    static const char* const unsafe[] = {"$", "/", "\\", "..", "%", "&", "*",
                                         "?", ":", "\"", "<", ">", "|"};
    std::string out = text;
    for (const char* piece : unsafe) {
        const size_t n = std::char_traits<char>::length(piece);
        // The inserted "_" is part of no piece, so stepping on by one character is enough. A
        // single dot stays: "a...b" becomes "a_.b".
        for (size_t at = 0; (at = out.find(piece, at)) != std::string::npos; ++at)
            out.replace(at, n, "_");
    }
    return CNorqString(std::move(out));
}
