/*
 * Turns dotted and indexed path texts into lists of integer keys, compares and joins such lists,
 * and prints them back. Parse hashes each name to a negative key and keeps each index as its
 * number, so one list holds both kinds. The keys lie in m_rev with the last one first, which is
 * why the head of a path is found at the end of the vector. The functions at the end build path
 * texts without parsing them.
 */
#include "foundation/key_path.h"

#include "foundation/key_hash.h"
#include "foundation/nesting_limit.h"

#include <climits>
#include <cstdio>

namespace {

// Reads a decimal integer the way the C library does (leading blanks and a sign, digits up to
// the first non-digit, none give 0). A value outside the 32-bit range gives false: it names no
// entry, and clamping it would make every such index the same entry.
bool ReadIndex(const char* p, int32_t& index) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    bool fits = true;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at 2147483648 in each round keeps any number of digits from overflowing. The cap
        // is one above INT32_MAX so that -2147483648 is still accepted, while the positive
        // 2147483648 is turned away below.
        if (value > int64_t(INT32_MAX) + 1) {
            value = int64_t(INT32_MAX) + 1;
            fits = false;
        }
    }
    if (negative)
        value = -value;
    if (!fits || value > INT32_MAX) {
        index = negative ? INT32_MIN : INT32_MAX;
        return false;
    }
    index = static_cast<int32_t>(value);
    return true;
}

} // namespace

// The result of Parse can be ignored, because script mode gives false for no text.
QVSKeyList::QVSKeyList(const char* path, bool rootFlag) {
    Parse(path, MODE_SCRIPT, false, rootFlag);
}

QVSKeyList::QVSKeyList(const std::string& path, bool hashOnly, bool rootFlag) {
    Parse(path.c_str(), MODE_SCRIPT, hashOnly, rootFlag);
}

// "A.B[3].C" gives the keys of A and B, then 3, then the key of C. In script mode "*" adds no key
// and "ROOT" may drop those before it; from outside both are ordinary names. A false result leaves
// the list empty.
bool QVSKeyList::Parse(const char* text, EMode mode, bool hashOnly, bool rootFlag,
                       bool* restartedAtRoot) {
    m_rev.clear();
    m_refused = false;
    if (restartedAtRoot)
        *restartedAtRoot = false;
    // The empty text addresses the node itself.
    if (!text || !*text)
        return true;
    const bool outside = mode == MODE_OUTSIDE;
    if (outside) {
        // A name from outside nests no deeper than any walk of the store may
        // go; it is counted before any of its keys is registered.
        int32_t depth = 1;
        const int32_t limit = nesting::Limit();
        for (const char* p = text; *p && depth <= limit; ++p)
            depth += *p == '.' || *p == '[';
        if (depth > limit)
            return false;
    }
    // With hashOnly the names are not registered, so ToText prints a name that nobody else
    // registered as empty text.
    QVStringtable* registry = hashOnly ? nullptr : GetKeyRegistry();
    // "ROOT" restarts a path only while fewer keys than this were collected.
    const size_t rootLimit = static_cast<size_t>(GetRootLimit());
    std::vector<int32_t> keys; // front to back
    size_t s = 0;
    for (size_t i = 0;;) {
        const char c = text[i];
        if (c == '.' || c == '[' || c == '\0') {
            const char* segment = text + s;
            const int32_t length = static_cast<int32_t>(i - s);
            const int32_t key = registry ? registry->Intern(segment, length)
                                         : HashStringKey(segment, static_cast<uint32_t>(length));
            // With the limit of 2, "SN1.ROOT.X" becomes just X, but in "A.B.ROOT.C" the third part
            // is an ordinary key. "ROOT[3]" restarts only when rootFlag is set.
            if (!outside && key == QVKEY_ROOT && keys.size() < rootLimit &&
                (rootFlag || c != '[')) {
                keys.clear();
                if (restartedAtRoot)
                    *restartedAtRoot = true;
            }
            else if (outside || key != QVKEY_STAR)
                keys.push_back(key);
            if (c == '\0')
                break;
            s = ++i;
        } else if (c == ']') {
            int32_t index = 0;
            const bool fits = ReadIndex(text + s, index);
            // Negative numbers belong to names: an index of -1 would be the key of the empty name.
            if (outside && (index < 0 || !fits)) {
                m_rev.clear();
                return false;
            }
            // A script path keeps the clamped index, so its key count is right, and is marked as
            // refused instead of failing.
            if (!fits)
                m_refused = true;
            keys.push_back(index);
            const char next = text[i + 1];
            if (next == '\0')
                break;
            // A separator behind "]" is stepped over here; otherwise "A[1].B" would get an empty
            // key between 1 and B.
            s = (next == '.' || next == '[') ? i + 2 : i + 1;
            i += 2;
        } else {
            ++i;
        }
    }
    m_rev.assign(keys.rbegin(), keys.rend());
    return true;
}

// The end of the path is the front of m_rev: C.D appended to A.B makes D, C, B, A. A path appended
// to itself stays unchanged, as insert must not read from its own vector.
void QVSKeyList::Append(const QVSKeyList& other) {
    if (&other == this)
        return;
    m_refused |= other.m_refused;
    m_rev.insert(m_rev.begin(), other.m_rev.begin(), other.m_rev.end());
}

// The first 2 keys of A.B.C are the last 2 entries of C, B, A. An n past the end takes the whole
// path. The refused mark is taken over even when n cuts keys off.
void QVSKeyList::TakeHead(const QVSKeyList& other, size_t n) {
    m_refused = other.m_refused;
    if (&other == this) {
        if (n < m_rev.size())
            m_rev.erase(m_rev.begin(), m_rev.end() - n);
        return;
    }
    if (n > other.m_rev.size())
        n = other.m_rev.size();
    m_rev.assign(other.m_rev.end() - n, other.m_rev.end());
}

// True when this path is exactly the first n keys of the other: A.B matches A.B.C for n = 2, but
// not for 3.
bool QVSKeyList::HeadEquals(const QVSKeyList& other, size_t n) const {
    if (n > other.size())
        n = other.size();
    if (size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

// The empty path is a head of every path, and each path is a head of itself.
bool QVSKeyList::IsHeadOf(const QVSKeyList& other) const {
    return size() <= other.size() && HeadEquals(other, size());
}

CNorqString QVSKeyList::ToText() const {
    CNorqString out;
    QVStringtable* registry = GetKeyRegistry();
    for (int32_t key : *this) {
        if (key < 0) {
            if (!out.empty())
                out += '.';
            out += registry->GetName(key);
        } else {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "[%d]", key);
            out += buffer;
        }
    }
    return out;
}

QVSKeyList operator+(const QVSKeyList& a, const QVSKeyList& b) {
    QVSKeyList sum(b);
    sum.Prepend(a);
    return sum;
}

// Empty parts add no dot, since Parse would read a leading or doubled dot as an empty key.
void AppendStoragePath(CNorqString& path, const std::string& key) {
    if (key.empty())
        return;
    if (!path.empty())
        path += '.';
    path += key;
}

CNorqString JoinStoragePath(const std::string& a, const std::string& b) {
    CNorqString out(a);
    AppendStoragePath(out, b);
    return out;
}

// The index text goes in unchecked; Parse later reads one without digits as 0.
CNorqString MakeIndexedPath(const std::string& path, const std::string& indexText) {
    CNorqString out(path);
    out += '[';
    out += indexText;
    out += ']';
    return out;
}

CNorqString FormatIndexedPath(const std::string& path, int index) {
    return MakeIndexedPath(path, std::to_string(index));
}

// Empty parts drop out, so "A", "" and "B" give "A.B"; dots at the end of the result are removed.
// The result is true for any input.
bool BuildStoragePath(const std::string& base, const std::string& middle, const std::string& leaf,
                      CNorqString& out) {
    out = JoinStoragePath(JoinStoragePath(base, middle), leaf);
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return true;
}
