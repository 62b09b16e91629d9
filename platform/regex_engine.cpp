// Regular expressions on PCRE2; see regex_engine.h for the behaviour.

#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex_engine.h"

#include <pcre2.h>

#include <algorithm>

namespace platform {

// Letters may repeat and come in any order, as each one only sets its bit: "gi" and "igg" both
// give 4 | 8 = 12. Capital letters are among those ignored.
uint32_t RegexFlagsFromLetters(std::string_view letters) {
    uint32_t flags = 0;
    for (char c : letters) {
        switch (c) {
        case 'i':
            flags |= kRegexIgnoreCase;
            break;
        case 's':
            flags |= kRegexSingleLine;
            break;
        case 'm':
            flags |= kRegexMultiLine;
            break;
        case 'g':
            flags |= kRegexGlobal;
            break;
        case 'r':
            flags |= kRegexRightToLeft;
            break;
        case 'x':
            flags |= kRegexExtended;
            break;
        default:
            break;
        }
    }
    return flags;
}

std::string_view RegexMatch::Group(std::string_view subject, int group) const {
    if (!IsSet(group))
        return {};
    const int64_t start = Start(group), end = End(group);
    // \K inside a lookahead can put the end before the start, and the length would then wrap to a
    // huge size_t. The second test covers a subject shorter than the one that was matched.
    if (end < start || size_t(end) > subject.size())
        return {};
    return subject.substr(size_t(start), size_t(end - start));
}

RegexPattern::RegexPattern(std::string_view pattern, uint32_t flags, const RegexLimits& limits) {
    Compile(pattern, flags, limits);
}

RegexPattern::~RegexPattern() {
    Release();
}

// The member initialisers have already set the pointers to null, so the Release inside the
// assignment has nothing to free.
RegexPattern::RegexPattern(RegexPattern&& other) noexcept {
    *this = std::move(other);
}

RegexPattern& RegexPattern::operator=(RegexPattern&& other) noexcept {
    // Without this test a self-move would free the compiled code and then go on using it. The
    // source is left uncompiled with null pointers, so its destructor frees nothing twice.
    if (this != &other) {
        Release();
        m_code = std::exchange(other.m_code, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
        m_flags = std::exchange(other.m_flags, 0);
        m_utf = std::exchange(other.m_utf, false);
        m_error = std::move(other.m_error);
        m_errorOffset = std::exchange(other.m_errorOffset, -1);
    }
    return *this;
}

// Both PCRE2 free functions accept null, so this may be called in any state and repeatedly.
// Nulling m_code is also what makes IsCompiled false.
void RegexPattern::Release() {
    pcre2_code_free(m_code);
    m_code = nullptr;
    pcre2_match_context_free(m_context);
    m_context = nullptr;
}

static std::string PcreErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    // A negative result means an unknown code or a buffer too small for the message; the bare
    // number is then reported.
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

// The old pattern is released first, so a failed call leaves nothing compiled rather than the
// previous pattern. The limits are stored in the match context made here, so changing them takes
// another Compile.
bool RegexPattern::Compile(std::string_view pattern, uint32_t flags, const RegexLimits& limits) {
    Release();
    m_flags = flags;
    m_utf = false;
    m_error.clear();
    m_errorOffset = -1;

    uint32_t options = 0;
    if (flags & kRegexIgnoreCase)
        options |= PCRE2_CASELESS;
    if (flags & kRegexSingleLine)
        options |= PCRE2_DOTALL;
    if (flags & kRegexMultiLine)
        options |= PCRE2_MULTILINE;
    if (flags & kRegexExtended)
        options |= PCRE2_EXTENDED;

    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) {
        m_error = "regular expression error: out of memory";
        return false;
    }
    // The line end convention is fixed at compile time. Without this call it would depend on how
    // the PCRE2 library was built.
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);

    const auto* text = reinterpret_cast<PCRE2_SPTR>(pattern.data());
    int code = 0;
    PCRE2_SIZE offset = 0;
    // UTF-8 first; a pattern that is no valid UTF-8 (a Latin-1 text, say)
    // still compiles byte by byte, as an 8-bit engine would take it.
    m_code = pcre2_compile(text, pattern.size(), options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                           &code, &offset, cc);
    if (m_code) {
        // Only the UTF-8 error codes, which are negative and run downwards from ERR1 to ERR21,
        // lead to the second attempt. A syntax error has a positive code and is reported as it is.
        m_utf = true;
    } else if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21) {
        m_code = pcre2_compile(text, pattern.size(), options, &code, &offset, cc);
    }
    pcre2_compile_context_free(cc);

    // code and offset come from the last attempt, so after a byte-wise retry they describe that
    // one.
    if (!m_code) {
        m_errorOffset = int64_t(offset);
        m_error = "regular expression error at offset " + std::to_string(offset) + ": " +
                  PcreErrorText(code);
        return false;
    }

    m_context = pcre2_match_context_create(nullptr);
    if (!m_context) {
        // Without a context the match would run without the caller's limits, so the compiled code
        // is given up as well.
        Release();
        m_error = "regular expression error: out of memory";
        return false;
    }
    pcre2_set_match_limit(m_context, limits.matchLimit);
    pcre2_set_depth_limit(m_context, limits.depthLimit);
    pcre2_set_heap_limit(m_context, limits.heapLimitKiB);
    return true;
}

int RegexPattern::CaptureCount() const {
    uint32_t count = 0;
    if (!m_code || pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &count) != 0)
        return 0;
    return int(count);
}

int RegexPattern::GroupNumber(std::string_view name) const {
    if (!m_code)
        return -1;
    // The name must reach PCRE2 zero-terminated.
    std::string copy(name);
    int n = pcre2_substring_number_from_name(m_code, reinterpret_cast<PCRE2_SPTR>(copy.c_str()));
    // PCRE2 reports failures as negative numbers, and group 0 has no name, so only positive
    // results are group numbers.
    return n > 0 ? n : -1;
}

std::vector<std::pair<std::string, int>> RegexPattern::GroupNames() const {
    std::vector<std::pair<std::string, int>> names;
    uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    if (!m_code || pcre2_pattern_info(m_code, PCRE2_INFO_NAMECOUNT, &count) != 0 || count == 0)
        return names;
    pcre2_pattern_info(m_code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(m_code, PCRE2_INFO_NAMETABLE, &table);
    // Each entry of PCRE2's name table has a fixed size and holds the group number in two bytes,
    // high byte first, followed by the zero-terminated name: 0, 2, "year" gives ("year", 2).
    for (uint32_t i = 0; i < count; ++i) {
        PCRE2_SPTR entry = table + size_t(i) * entrySize;
        int number = (entry[0] << 8) | entry[1];
        names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    return names;
}

// The one place where PCRE2 matching is called, shared by Match and RegexMatcher. The data
// argument may be null after a failed allocation, which gives Error.
RegexStatus RegexPattern::RunMatch(std::string_view subject, size_t offset, uint32_t options,
                                   pcre2_match_data* data) const {
    if (!m_code || !data || offset > subject.size())
        return RegexStatus::Error;
    int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, options, data, m_context);
    // The match data is made from the pattern and has room for every group, so a non-negative
    // result is simply a match.
    if (rc >= 0)
        return RegexStatus::Matched;
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return RegexStatus::NoMatch;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    // Running out of memory is reported like a reached limit: the search was cut short, so it is
    // unknown whether there is a match.
    case PCRE2_ERROR_NOMEMORY:
        return RegexStatus::LimitExceeded;
    default:
        return RegexStatus::Error;
    }
}

// Copies the offsets of a successful match out of the match data.
static void TakeOffsets(pcre2_match_data* data, std::vector<int64_t>& offsets) {
    const uint32_t pairs = pcre2_get_ovector_count(data);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    // There is one pair for the whole match and one for each group. "(a)|(b)" on "b" gives 0, 1,
    // -1, -1, 0, 1, from which GroupCount gets 6 / 2 - 1 = 2.
    offsets.resize(size_t(pairs) * 2);
    for (size_t i = 0; i < size_t(pairs) * 2; ++i)
        offsets[i] = ov[i] == PCRE2_UNSET ? -1 : int64_t(ov[i]);
}

// The match data is created for each call and not kept in the pattern, which is what lets several
// threads use one pattern at once. match is cleared first, so it holds offsets only after Matched.
RegexStatus RegexPattern::Match(std::string_view subject, size_t offset, RegexMatch& match,
                                bool notEmptyAtStart) const {
    match.Clear();
    if (!m_code)
        return RegexStatus::Error;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    RegexStatus status =
        RunMatch(subject, offset, notEmptyAtStart ? PCRE2_NOTEMPTY_ATSTART : 0, data);
    if (status == RegexStatus::Matched)
        TakeOffsets(data, match.m_offsets);
    pcre2_match_data_free(data);
    return status;
}

// A search stopped by a limit or an error also gives false; a caller that has to tell these apart
// needs Match.
bool RegexPattern::Search(std::string_view subject) const {
    RegexMatch match;
    return Match(subject, 0, match) == RegexStatus::Matched;
}

std::string RegexPattern::Expand(std::string_view replacement, std::string_view subject,
                                 const RegexMatch& match) const {
    std::string out;
    out.reserve(replacement.size());
    const int groups = match.GroupCount();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    while (i < replacement.size()) {
        const char c = replacement[i];
        // A '$' at the very end has nothing to refer to and is copied like any other character.
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        const char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            i += 2;
        } else if (next == '&') {
            out += match.Group(subject, 0);
            i += 2;
        } else if (next == '`') {
            if (match.Matched())
                out += subject.substr(0, std::min(size_t(match.Start()), subject.size()));
            i += 2;
        } else if (next == '\'') {
            if (match.Matched() && size_t(match.End()) <= subject.size())
                out += subject.substr(size_t(match.End()));
            i += 2;
        } else if (isDigit(next)) {
            int number = next - '0';
            size_t used = 2;
            if (i + 2 < replacement.size() && isDigit(replacement[i + 2])) {
                // Two digits are read as one number only if the pattern has that group. With 12
                // groups "$12" is group 12 and used is 3; with 3 groups it is group 1, and the "2"
                // is copied as plain text.
                int two = number * 10 + (replacement[i + 2] - '0');
                if (two <= groups) {
                    number = two;
                    used = 3;
                }
            }
            if (number <= groups && match.Matched()) {
                out += match.Group(subject, number);
            } else {
                // The reference is kept as written, both for a number the pattern lacks and when
                // match holds no match.
                out.append(replacement.substr(i, used));
            }
            i += used;
        } else if (next == '{') {
            size_t close = replacement.find('}', i + 2);
            int number = -1;
            if (close != std::string_view::npos)
                number = GroupNumber(replacement.substr(i + 2, close - i - 2));
            if (number > 0 && number <= groups) {
                out += match.Group(subject, number);
                i = close + 1;
            } else {
                // Only the '$' is consumed, so the brace and what follows are copied by the next
                // rounds. This covers an unknown name as well as a missing '}'.
                out += '$';
                ++i;
            }
        } else {
            out += '$';
            ++i;
        }
    }
    return out;
}

// Builds the result from the gaps between matches and their expanded replacements. "a" with "<$&>"
// and count 2 over "banana" appends "b<a>", then "n<a>", then the tail "na".
std::string RegexPattern::Replace(std::string_view subject, std::string_view replacement,
                                  size_t start, int64_t count, RegexStatus* status) const {
    std::string out;
    if (status)
        *status = RegexStatus::NoMatch;
    if (start > subject.size()) {
        if (status)
            *status = RegexStatus::Error;
        return std::string(subject);
    }
    RegexMatcher matcher(*this, subject, start);
    size_t copied = 0;
    int64_t done = 0;
    // The count is tested before Next, so no search is made beyond the last match wanted and a
    // limit reached there cannot spoil the result. A count of 0 leaves the status at NoMatch.
    while ((count < 0 || done < count) && matcher.Next()) {
        const RegexMatch& m = matcher.Current();
        // A match that starts inside text already copied is passed over and does not count towards
        // count.
        if (size_t(m.Start()) < copied)
            continue;
        out.append(subject.substr(copied, size_t(m.Start()) - copied));
        out += Expand(replacement, subject, m);
        copied = size_t(m.End());
        ++done;
    }
    // A walk cut short gives up the replacements already made, so the caller does not get a partly
    // replaced text.
    if (matcher.Status() == RegexStatus::LimitExceeded || matcher.Status() == RegexStatus::Error) {
        if (status)
            *status = matcher.Status();
        return std::string(subject);
    }
    if (status && done > 0)
        *status = RegexStatus::Matched;
    out.append(subject.substr(copied));
    return out;
}

RegexMatcher::RegexMatcher(const RegexPattern& pattern, std::string_view subject, size_t start)
    : m_pattern(pattern), m_subject(subject), m_offset(start) {
    // One block of match data serves the whole walk; Next copies the offsets out of it before the
    // next search overwrites them.
    if (pattern.m_code)
        m_data = pcre2_match_data_create_from_pattern(pattern.m_code, nullptr);
    if (!m_data || start > subject.size()) {
        // With m_done set from the start, Next returns false at once and Status keeps the Error.
        m_done = true;
        m_status = RegexStatus::Error;
    }
}

RegexMatcher::~RegexMatcher() {
    pcre2_match_data_free(m_data);
}

// Once this has returned false it keeps doing so, and Status keeps the reason. Each call clears
// the previous match, so offsets from Current must be taken before the next call.
bool RegexMatcher::Next() {
    m_match.Clear();
    if (m_done)
        return false;
    if (m_offset > m_subject.size()) {
        m_done = true;
        m_status = RegexStatus::NoMatch;
        return false;
    }
    // Refusing an empty match at the offset moves the walk on: "b?" over "ab" matches empty at 0,
    // then, searching again from 0, finds "b" at 1, then empty at 2, and then ends.
    m_status = m_pattern.RunMatch(m_subject, m_offset, m_lastWasEmpty ? PCRE2_NOTEMPTY_ATSTART : 0,
                                  m_data);
    if (m_status != RegexStatus::Matched) {
        m_done = true;
        return false;
    }
    TakeOffsets(m_data, m_match.m_offsets);
    const size_t start = size_t(m_match.Start()), end = size_t(m_match.End());
    // A match that ends before it starts (\K tricks) must still move on.
    if (end <= start) {
        m_offset = start;
        m_lastWasEmpty = true;
    } else {
        m_offset = end;
        m_lastWasEmpty = false;
    }
    return true;
}

} // namespace platform
