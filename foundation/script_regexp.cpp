// The matching logic of the script class RegExp; see script_regexp.h.

#include "foundation/script_regexp.h"

#include "foundation/log_file.h"

#include <atomic>
#include <climits>

namespace {

// Set once the "r" notice has reached an active log.
std::atomic<bool> g_rightToLeftLogged{false};

// Puts the notice in the log at most once per process. The first load is a cheap way out for later
// calls; the flag is set only when a line can really be written.
void NoteRightToLeft() {
    if (g_rightToLeftLogged.load())
        return;
    CLogLine line = Log();
    if (!line.IsActive())
        return; // logging is off: tell the first run that can be seen
    // The exchange answers the old value, so of several threads that passed the load above only
    // one goes on to write.
    if (g_rightToLeftLogged.exchange(true))
        return;
    line << CScriptRegExp::RightToLeftNotice << LogFlushIfEnabled;
}

// The checks come before substr, which throws when the start lies beyond the text.
std::string PieceText(std::string_view text, int64_t start, int64_t length) {
    if (start < 0 || length <= 0 || size_t(start) > text.size())
        return {};
    return std::string(text.substr(size_t(start), size_t(length)));
}

} // namespace

// Stored matches belong to the previous pattern, so they are dropped first, even if the new one
// fails to compile.
bool CScriptRegExp::Compile(const CNorqString& pattern, const CNorqString& flagLetters) {
    ReleaseContext();
    std::string source;
    source.reserve(pattern.size() + 8);
    for (size_t i = 0; i < pattern.size(); ++i) {
        source += pattern[i];
        // A backslash goes between "[" and ":", so "[[:alpha:]]" reaches the engine as
        // "[[\:alpha:]]" and the colon no longer opens a POSIX class name.
        if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':')
            source += '\\';
    }
    const uint32_t flags = platform::RegexFlagsFromLetters(flagLetters);
    const bool ok = m_pattern.Compile(source, flags);
    if (flags & platform::kRegexRightToLeft)
        NoteRightToLeft();
    return ok;
}

void CScriptRegExp::ReleaseContext() {
    m_hasContext = false;
    m_list.clear();
    m_cursor = 0;
}

void CScriptRegExp::NewContext() {
    ReleaseContext();
    m_hasContext = true;
}

bool CScriptRegExp::Test(std::string_view text) {
    NewContext();
    return m_pattern.Search(text);
}

// Any status other than Matched, a failed run included, answers -1.
int64_t CScriptRegExp::Search(std::string_view text) {
    NewContext();
    platform::RegexMatch match;
    if (m_pattern.Match(text, 0, match) != platform::RegexStatus::Matched)
        return -1;
    return match.Start();
}

// The first call collects the pieces of all matches in m_list; each call then takes one run from
// m_cursor on. With two groups and two matches the list holds groups 0 1 2 0 1 2: the first call
// takes three pieces, the second the other three, and a third reusing call answers no parts.
CScriptRegExp::ExecResult CScriptRegExp::Exec(const CNorqString& text, bool mayReuse,
                                              bool allWholeMatches) {
    if (!(m_hasContext && mayReuse && text == m_input)) {
        m_input = text;
        NewContext();
        const int groups = IsGlobal() ? 0 : m_pattern.CaptureCount();
        platform::RegexMatcher matcher(m_pattern, m_input);
        while (matcher.Next()) {
            const platform::RegexMatch& m = matcher.Current();
            m_list.push_back({0, m.Start(), m.Length()});
            for (int g = 1; g <= groups; ++g)
                m_list.push_back({g, m.Start(g), m.Length(g)});
        }
    }

    ExecResult result;
    int previous = INT_MIN;
    while (m_cursor < m_list.size()) {
        const MatchPiece& piece = m_list[m_cursor];
        // A group number that does not rise starts the next match. With allWholeMatches equal
        // numbers also continue the run, so a list of 0 0 0 is taken in one call.
        if (previous != INT_MIN &&
            !(piece.group > previous || (allWholeMatches && piece.group == previous)))
            break;
        result.parts.push_back(PieceText(text, piece.start, piece.length));
        // Overwritten by each whole match, so after a run of several these describe the last.
        if (piece.group == 0) {
            result.index = piece.start;
            result.end = piece.start + piece.length;
        }
        previous = piece.group;
        ++m_cursor;
    }
    return result;
}

std::vector<std::string> CScriptRegExp::Split(std::string_view text, int32_t limit) {
    NewContext();
    std::vector<std::string> parts;
    // A negative limit never counts down to 0 and so means no limit; 64 bits keep the decrement
    // from overflowing.
    int64_t remaining = limit;
    if (remaining == 0)
        return parts;
    const int groups = m_pattern.CaptureCount();
    size_t previousEnd = 0;
    platform::RegexMatcher matcher(m_pattern, text);
    while (matcher.Next()) {
        const platform::RegexMatch& m = matcher.Current();
        parts.emplace_back(text.substr(previousEnd, size_t(m.Start()) - previousEnd));
        if (--remaining == 0)
            return parts;
        // Captured groups count towards the limit too: "a,b,c" split by "(,)" with limit 4 gives
        // "a", ",", "b", ",".
        for (int g = 1; g <= groups; ++g) {
            parts.emplace_back(m.Group(text, g));
            if (--remaining == 0)
                return parts;
        }
        previousEnd = size_t(m.End());
    }
    // Without a match this is the whole text; after a match at the very end it is an empty last
    // part.
    if (previousEnd <= text.size())
        parts.emplace_back(text.substr(previousEnd));
    return parts;
}

std::string CScriptRegExp::Replace(std::string_view text, std::string_view replacement) {
    NewContext();
    return m_pattern.Replace(text, replacement, 0, IsGlobal() ? -1 : 1);
}

std::string CScriptRegExp::Replace(std::string_view text, const ReplaceFunction& function) {
    NewContext();
    std::string out;
    size_t previousEnd = 0;
    platform::RegexMatcher matcher(m_pattern, text);
    while (matcher.Next()) {
        const platform::RegexMatch& m = matcher.Current();
        out.append(text.substr(previousEnd, size_t(m.Start()) - previousEnd));
        out += function(m, text);
        previousEnd = size_t(m.End());
    }
    // Drops the partly built result, though the function has already been called for the earlier
    // matches.
    if (matcher.Status() == platform::RegexStatus::LimitExceeded)
        return std::string(text);
    out.append(text.substr(previousEnd));
    return out;
}
