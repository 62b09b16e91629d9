#pragma once
// Regular expressions over UTF-8 text, on PCRE2 (8-bit code units).
//
// The script side expects a Perl-like engine with the flag set i, s, m, g, r
// and x, byte offsets into the UTF-8 text, numbered and named groups and a
// replacement syntax of $-references. This layer gives exactly that:
//   - flags i, s, m and x become PCRE2's CASELESS, DOTALL, MULTILINE and
//     EXTENDED; g is only carried for the caller, which decides how many
//     matches it takes; r (right to left) has no PCRE2 counterpart, so the
//     pattern matches left to right and RightToLeftIgnored() says so;
//   - patterns and texts are UTF-8 (invalid bytes in a text never match a
//     character and never make a match fail); a pattern that is not valid
//     UTF-8 is compiled byte-wise instead;
//   - CR, LF and CRLF all end a line for ^, $ and ".", so texts written on
//     Windows behave like texts written here;
//   - every match runs under a match, depth and heap limit, so a pattern
//     that backtracks catastrophically fails with LimitExceeded instead of
//     holding its thread;
//   - the replacement syntax is our own (Expand): $0 to $99, ${name}, $$,
//     $&, $` and $'.
// A pattern that does not compile matches nothing; ErrorMessage() says why.
// A compiled pattern is read-only while matching and may be shared between
// threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;
struct pcre2_real_match_data_8;

namespace platform {

// Flag bits, numbered as the script class numbers its flag letters.
enum RegexFlags : uint32_t {
    kRegexSingleLine = 1,   // "s": "." also matches line ends
    kRegexMultiLine = 2,    // "m": ^ and $ match at every line
    kRegexGlobal = 4,       // "g": every match, not only the first (caller's part)
    kRegexIgnoreCase = 8,   // "i"
    kRegexRightToLeft = 16, // "r": accepted, matched left to right
    kRegexExtended = 32,    // "x": blanks and # comments in the pattern ignored
};

// The flag bits of a text of flag letters ("gi"); other letters are ignored.
uint32_t RegexFlagsFromLetters(std::string_view letters);

// Bounds on the work of one match. The defaults let ordinary patterns run
// over texts of many megabytes and stop a runaway one well within a second.
struct RegexLimits {
    uint32_t matchLimit = 10'000'000; // backtracking steps
    uint32_t depthLimit = 1'000'000;  // nested backtracking points
    uint32_t heapLimitKiB = 128 * 1024;
};

enum class RegexStatus {
    Matched,
    NoMatch,
    LimitExceeded, // the match, depth or heap limit was reached
    Error,         // not compiled, or an offset outside the text, or PCRE2 failed
};

// One match: start and end byte offsets of the whole match (group 0) and of
// each capturing group. A group that took no part has the offsets -1.
class RegexMatch {
public:
    bool Matched() const { return !m_offsets.empty(); }
    // The highest group number of the pattern (0 when it has no groups).
    int GroupCount() const { return m_offsets.empty() ? 0 : int(m_offsets.size() / 2) - 1; }
    bool HasGroup(int group) const { return Matched() && group >= 0 && group <= GroupCount(); }
    // Whether the group took part in the match.
    bool IsSet(int group) const { return HasGroup(group) && m_offsets[2 * group] >= 0; }
    int64_t Start(int group = 0) const { return HasGroup(group) ? m_offsets[2 * group] : -1; }
    int64_t End(int group = 0) const { return HasGroup(group) ? m_offsets[2 * group + 1] : -1; }
    int64_t Length(int group = 0) const { return IsSet(group) ? End(group) - Start(group) : 0; }
    // The group's text within the subject the match was made on; empty for a
    // group that took no part.
    std::string_view Group(std::string_view subject, int group = 0) const;

    void Clear() { m_offsets.clear(); }

private:
    friend class RegexPattern;
    friend class RegexMatcher;
    std::vector<int64_t> m_offsets; // start, end per group
};

class RegexPattern {
public:
    RegexPattern() = default;
    RegexPattern(std::string_view pattern, uint32_t flags, const RegexLimits& limits = {});
    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;
    RegexPattern(RegexPattern&& other) noexcept;
    RegexPattern& operator=(RegexPattern&& other) noexcept;

    // Compiles the pattern with the flag bits, replacing what was compiled
    // before. False (with ErrorMessage) when it does not compile; the
    // pattern then matches nothing.
    bool Compile(std::string_view pattern, uint32_t flags, const RegexLimits& limits = {});

    bool IsCompiled() const { return m_code != nullptr; }
    uint32_t Flags() const { return m_flags; }
    bool IsGlobal() const { return (m_flags & kRegexGlobal) != 0; }
    // The "r" flag was given and is matched left to right.
    bool RightToLeftIgnored() const { return (m_flags & kRegexRightToLeft) != 0; }
    // "regular expression error at offset N: <reason>", empty after success.
    const std::string& ErrorMessage() const { return m_error; }
    // Byte offset in the pattern where compiling failed, -1 otherwise.
    int64_t ErrorOffset() const { return m_errorOffset; }

    // The number of capturing groups (the highest group number).
    int CaptureCount() const;
    // The number of the named group, -1 when the pattern has no such name.
    int GroupNumber(std::string_view name) const;
    // The named groups as (name, number) in name order.
    std::vector<std::pair<std::string, int>> GroupNames() const;

    // The first match that starts at or after the byte offset. Text before
    // the offset is still seen by lookbehinds and \b. notEmptyAtStart
    // refuses an empty match at the offset itself (the step after an empty
    // match). An offset beyond the text is an Error.
    RegexStatus Match(std::string_view subject, size_t offset, RegexMatch& match,
                      bool notEmptyAtStart = false) const;
    // Whether the pattern matches anywhere in the subject.
    bool Search(std::string_view subject) const;

    // The replacement text for one match, with the references resolved:
    //   $0 .. $99  the group of that number; of two digits the longer number
    //              is taken when the pattern has that group, else the first
    //              digit alone ("$10" with one group is group 1 and "0");
    //   ${name}    the named group;
    //   $&         the whole match;  $` the text before it;  $' the text after it;
    //   $$         one "$".
    // A group that took no part gives the empty text. A reference to a group
    // or name the pattern does not have, and any other "$", stay as written.
    std::string Expand(std::string_view replacement, std::string_view subject,
                       const RegexMatch& match) const;

    // The subject with matches replaced by the expanded replacement: the
    // first `count` matches at or after byte offset `start` (count < 0: all
    // of them); text before `start` is kept. On LimitExceeded or Error the
    // subject comes back unchanged and *status says why.
    std::string Replace(std::string_view subject, std::string_view replacement, size_t start = 0,
                        int64_t count = -1, RegexStatus* status = nullptr) const;

private:
    friend class RegexMatcher;
    RegexStatus RunMatch(std::string_view subject, size_t offset, uint32_t options,
                         pcre2_real_match_data_8* data) const;
    void Release();

    pcre2_real_code_8* m_code = nullptr;
    pcre2_real_match_context_8* m_context = nullptr;
    uint32_t m_flags = 0;
    bool m_utf = false;
    std::string m_error;
    int64_t m_errorOffset = -1;
};

// Walks through the successive matches of a pattern in a subject, from a
// start offset on. After an empty match the next search starts at the same
// offset but refuses an empty match there, so every position yields at most
// one empty match and the walk always ends:
//     "x*" over "ab" matches the empty text at 0, 1 and 2;
//     "a*" over "aab" matches "aa" at 0, then the empty text at 2 and 3.
// The pattern and the subject must outlive the matcher.
class RegexMatcher {
public:
    RegexMatcher(const RegexPattern& pattern, std::string_view subject, size_t start = 0);
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // Finds the next match; false when there is none (or a limit was
    // reached: see Status).
    bool Next();
    const RegexMatch& Current() const { return m_match; }
    // Matched while matches come, then NoMatch at the regular end, or
    // LimitExceeded / Error when the walk was cut short.
    RegexStatus Status() const { return m_status; }

private:
    const RegexPattern& m_pattern;
    std::string_view m_subject;
    size_t m_offset;
    bool m_lastWasEmpty = false;
    bool m_done = false;
    RegexStatus m_status = RegexStatus::NoMatch;
    RegexMatch m_match;
    pcre2_real_match_data_8* m_data = nullptr;
};

} // namespace platform
