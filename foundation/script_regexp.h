// The matching logic behind the script class RegExp, without the script
// values: compiling from the script's pattern and flag letters, the match
// list that exec and match walk through, split and both forms of replace.
//
// Every operation starts a new match context, which empties the match list;
// only exec and match (Exec) build a list and may reuse it on the next call.
// Positions are byte offsets into the UTF-8 text. A pattern that does not
// compile matches nothing, so the operations answer no match, the whole
// text (split) or the text unchanged (replace). A match that runs into the
// engine's limits counts as no further match.
#pragma once

#include "foundation/norq_string.h"
#include "platform/regex_engine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CScriptRegExp {
public:
    // One entry of the match list: a group of one match.
    struct MatchPiece {
        int group;      // 0 for the whole match
        int64_t start;  // -1 for a group that took no part
        int64_t length; // 0 for a group that took no part
    };

    // What one exec or match call hands out. `end` is 0 when nothing was
    // taken: the script then gets null and lastIndex 0.
    struct ExecResult {
        std::vector<std::string> parts; // the substrings taken, in order
        int64_t index = 0;              // start of the last whole match taken
        int64_t end = 0;                // its end: the new lastIndex
    };

    // Called for each match by the function form of Replace; its answer
    // replaces the match.
    using ReplaceFunction =
        std::function<std::string(const platform::RegexMatch& match, std::string_view text)>;

    // Compiles the pattern with the flag letters i, s, m, g, r and x (other
    // letters ignored). Every "[:" of the pattern becomes "[\:" first, so a
    // bracket expression starting with a colon never opens a POSIX class.
    // The first pattern in the process with "r" logs that it is matched left
    // to right. False when the pattern does not compile (see ErrorMessage).
    bool Compile(const CNorqString& pattern, const CNorqString& flagLetters);

    const platform::RegexPattern& Pattern() const { return m_pattern; }
    uint32_t Flags() const { return m_pattern.Flags(); }
    bool IsGlobal() const { return m_pattern.IsGlobal(); }
    const std::string& ErrorMessage() const { return m_pattern.ErrorMessage(); }

    // test(): whether the expression matches somewhere in the text.
    bool Test(std::string_view text);
    // _search(): the start of the first match, or -1.
    int64_t Search(std::string_view text);

    // exec() (allWholeMatches false) and _match() (true). The saved match
    // list is used again when a match context exists, the text equals the
    // one the list was built from and mayReuse is set (the script's
    // lastIndex is missing or not 0); otherwise the list is built anew: per
    // match the whole match and, without "g", each group. From the cursor
    // on, pieces are taken while their group number rises (match also takes
    // equal numbers, so with "g" it takes every remaining whole match).
    ExecResult Exec(const CNorqString& text, bool mayReuse, bool allWholeMatches);

    // _split(): the texts between matches, each followed by the match's
    // groups; a limit > 0 caps the number of elements (0 gives none,
    // a negative limit no cap); the rest after the last match ends the list.
    std::vector<std::string> Split(std::string_view text, int32_t limit);

    // _replace() with a text: every match with "g", else the first, by the
    // expanded replacement (platform::RegexPattern::Expand).
    std::string Replace(std::string_view text, std::string_view replacement);
    // _replace() with a function: every match, "g" or not, by the
    // function's answer.
    std::string Replace(std::string_view text, const ReplaceFunction& function);

    // Drops the match context, the match list and the cursor.
    void ReleaseContext();
    bool HasContext() const { return m_hasContext; }
    const std::vector<MatchPiece>& MatchList() const { return m_list; }
    size_t Cursor() const { return m_cursor; }

    // The logged text for the "r" flag.
    static constexpr const char* RightToLeftNotice =
        "[CORVEL: RegExp: flag 'r' (right to left) is not supported, matching left to right]\n";

private:
    void NewContext();

    platform::RegexPattern m_pattern;
    bool m_hasContext = false;
    CNorqString m_input; // the text the match list was built from
    std::vector<MatchPiece> m_list;
    size_t m_cursor = 0;
};
