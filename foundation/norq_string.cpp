/*
 * Provides a byte string with text helpers, a growable zero-terminated element buffer, conversions
 * between UTF-8, UTF-16, Latin-1 and RTF escapes, and an output buffer that can drain into a
 * callback. The string works on bytes, not on characters. One routine judges a single UTF-8
 * sequence and carries both validation and repair, while the decoders go by the lead byte. The
 * converter object keeps one text in up to two forms and derives the missing one on demand through
 * those decoders.
 */
#include "foundation/norq_string.h"

#include "foundation/qv_callbacks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Bytes outside A to Z come back unchanged. All bytes of a multi-byte UTF-8 sequence are 0x80 or
// more, so lowering a UTF-8 text cannot damage it.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool IsContinuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// The C runtime's random generator is seeded with the time at start-up.
const struct RandomSeed {
    RandomSeed() { srand(static_cast<unsigned>(time(nullptr))); }
} g_randomSeed;

} // namespace

// ---------------------------------------------------------------------------
// CNorqString

void CNorqString::Assign(const char* text) {
    if (!text || !*text)
        clear();
    else
        std::string::assign(text);
}

void CNorqString::Append(const char* text) {
    if (text && *text)
        std::string::append(text);
}

void CNorqString::MakeLower() {
    for (char& c : *this)
        c = AsciiLower(c);
}

// The text is formatted into a separate buffer and assigned last, so an argument may point into
// this very string.
bool CNorqString::Format(const char* format, ...) {
    if (!format)
        return false;
    // Most texts fit the stack buffer; larger ones are formatted again into
    // a heap buffer of the exact size. The C library reports the needed
    // length, so growing "four times" on failure is never needed: a failure
    // (negative result) is an encoding or argument error and leaves the
    // string unchanged, as does a result beyond the cap.
    char stackBuf[8192];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(stackBuf, sizeof stackBuf, format, args);
    va_end(args);
    if (n < 0)
        return false;
    // The result n leaves out the terminating zero, so 8191 bytes is the longest text that fits;
    // at 8192 vsnprintf has already cut the last byte.
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        std::string::assign(stackBuf, static_cast<size_t>(n));
        return true;
    }
    // FormatCap includes the terminating zero.
    if (static_cast<size_t>(n) + 1 > FormatCap)
        return false;
    std::unique_ptr<char[]> heap(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!heap)
        return false;
    // The first vsnprintf used up the argument list, so it has to be started afresh for the second
    // pass.
    va_start(args, format);
    int m = vsnprintf(heap.get(), static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    if (m < 0 || m > n)
        return false;
    std::string::assign(heap.get(), static_cast<size_t>(m));
    return true;
}

// Compares unsigned bytes and returns the difference of the first pair that differs, so "abc"
// against "ABD" gives -1. Null counts as an empty text, and a zero byte inside either text ends
// the comparison. Only ASCII letters are folded.
int CNorqString::CompareNoCase(const char* text) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(AsciiLower(static_cast<char>(*a)));
        int cb = static_cast<unsigned char>(AsciiLower(static_cast<char>(*b)));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int32_t CNorqString::Find(char c) const {
    size_t p = find(c);
    return p == npos ? -1 : static_cast<int32_t>(p);
}

// Null searches for the empty text, which is found at position 0 rather than reported as -1.
int32_t CNorqString::Find(const char* text) const {
    size_t p = find(text ? text : "");
    return p == npos ? -1 : static_cast<int32_t>(p);
}

CNorqString CNorqString::Left(int32_t n) const {
    if (n <= 0)
        return CNorqString();
    // A count beyond the end is cut to the length by substr.
    return CNorqString(substr(0, static_cast<size_t>(n)));
}

CNorqString CNorqString::Mid(int32_t start) const {
    return Mid(start, -1);
}

CNorqString CNorqString::Mid(int32_t start, int32_t count) const {
    // A start at or past the end has to be caught here, since substr throws for a position beyond
    // the size. A negative count means everything from start on.
    if (start < 0 || static_cast<size_t>(start) >= size() || count == 0)
        return CNorqString();
    if (count < 0)
        return CNorqString(substr(static_cast<size_t>(start)));
    return CNorqString(substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

CNorqString CNorqString::Right(int32_t n) const {
    if (n <= 0)
        return CNorqString();
    if (static_cast<size_t>(n) >= size())
        return *this;
    return CNorqString(substr(size() - static_cast<size_t>(n)));
}

// Returns the number of replacements. The search goes on behind the inserted text, so a
// replacement that contains the searched text is not replaced again: "a" to "aa" turns "aba" into
// "aabaa" and returns 2.
int32_t CNorqString::ReplaceAll(const char* text, const char* replacement) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || empty())
        return 0;
    // Copied before the first edit, so the replacement may point into this string.
    const std::string with = replacement ? replacement : "";
    int32_t count = 0;
    for (size_t at = 0; (at = find(text, at, n)) != npos; at += with.size()) {
        replace(at, n, with);
        ++count;
    }
    return count;
}

int32_t CNorqString::Replace(char from, char to) {
    int32_t count = 0;
    for (char& c : *this) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

// Undoes one level of escaping only. Because the scan continues after the kept "&", the text
// "&amp;lt;" becomes "&lt;" and a doubly escaped ampersand stays escaped once.
void CNorqString::DecodeAmpersands() {
    size_t pos = 0;
    while ((pos = find("&amp;", pos)) != npos) {
        erase(pos + 1, 4);
        ++pos; // scan on from the byte after the "&"
    }
}

// Fills in the first placeholder only; further ones stay in the text. Null removes the
// placeholder.
void CNorqString::ReplaceNumberPlaceholder(const char* text) {
    size_t pos = find("%NR%");
    if (pos != npos)
        std::string::replace(pos, 4, text ? text : "");
}

void CNorqString::Trim() {
    TrimLeft(0);
    TrimRight(0);
}

void CNorqString::StripLeading(char c) {
    size_t n = 0;
    while (n < size() && (*this)[n] == c)
        ++n;
    erase(0, n);
}

void CNorqString::StripTrailing(char c) {
    size_t n = size();
    while (n > 0 && (*this)[n - 1] == c)
        --n;
    erase(n);
}

void CNorqString::Strip(char c) {
    StripLeading(c);
    StripTrailing(c);
}

// Zero for c selects ASCII white space, which is the space and the bytes 9 to 13; a different c is
// matched exactly. The return value is the number of bytes removed.
int32_t CNorqString::TrimLeft(char c) {
    size_t n = 0;
    while (n < size() &&
           (c == 0 ? IsAsciiSpace(static_cast<unsigned char>((*this)[n])) : (*this)[n] == c))
        ++n;
    erase(0, n);
    return static_cast<int32_t>(n);
}

int32_t CNorqString::TrimRight(char c) {
    size_t n = size();
    while (n > 0 && (c == 0 ? IsAsciiSpace(static_cast<unsigned char>((*this)[n - 1]))
                            : (*this)[n - 1] == c))
        --n;
    int32_t removed = static_cast<int32_t>(size() - n);
    erase(n);
    return removed;
}

void CNorqString::RemoveLeading(const char* text) {
    if (text && *text)
        RemoveLeading(CNorqString(text));
}

void CNorqString::RemoveTrailing(const char* text) {
    if (text && *text)
        RemoveTrailing(CNorqString(text));
}

// Counts whole repetitions first and erases them in one step: "ababc" without "ab" leaves "c" and
// returns 2.
int32_t CNorqString::RemoveLeading(const CNorqString& text) {
    if (text.empty())
        return 0;
    size_t pos = 0;
    int32_t count = 0;
    // Near the end compare sees fewer bytes than text has and reports a difference, so pos cannot
    // pass the end of the string.
    while (compare(pos, text.size(), text) == 0) {
        pos += text.size();
        ++count;
    }
    erase(0, pos);
    return count;
}

int32_t CNorqString::RemoveTrailing(const CNorqString& text) {
    if (text.empty())
        return 0;
    size_t end = size();
    int32_t count = 0;
    // The length test comes first because the unsigned subtraction would wrap around once less
    // than one repetition is left.
    while (end >= text.size() && compare(end - text.size(), text.size(), text) == 0) {
        end -= text.size();
        ++count;
    }
    erase(end);
    return count;
}

// A negative direction splits at the last separator, otherwise at the first. Without a separator
// head receives the whole text and tail keeps its old value. The result tells whether tail got any
// text, so "a." split at the dot yields "a", an empty tail and false.
bool CNorqString::SplitAt(char sep, CNorqString& head, CNorqString& tail, int direction) const {
    size_t pos = direction < 0 ? rfind(sep) : find(sep);
    if (pos == npos) {
        head = *this;
        return false;
    }
    // Both halves are cut out before the string they come from can change, so head or tail may be
    // this string itself.
    CNorqString t(substr(pos + 1));
    head = CNorqString(substr(0, pos));
    tail = std::move(t);
    return !tail.empty();
}

bool CNorqString::SplitAt(const char* sep, CNorqString& head, CNorqString& tail) const {
    // An empty separator would match at position 0, so it is handled apart; here tail is cleared,
    // unlike in the case of a separator that is not found.
    if (!sep || !*sep) {
        head = *this;
        tail.clear();
        return false;
    }
    size_t pos = find(sep);
    if (pos == npos) {
        head = *this;
        return false;
    }
    CNorqString t(substr(pos + strlen(sep)));
    head = CNorqString(substr(0, pos));
    tail = std::move(t);
    return !tail.empty();
}

// With keepEmpty "a,,b," gives "a", "", "b" and "", without it just "a" and "b". An empty string
// gives no parts in either case.
void CNorqString::Split(char sep, std::vector<CNorqString>& parts, bool keepEmpty) const {
    parts.clear();
    if (empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t pos = find(sep, start);
        size_t end = pos == npos ? size() : pos;
        if (end > start || keepEmpty)
            parts.emplace_back(substr(start, end - start));
        if (pos == npos)
            break;
        start = pos + 1;
    }
}

// Empty parts are kept here. An empty or null separator returns the whole text as one part.
int32_t CNorqString::Split(const char* sep, std::vector<CNorqString>& parts) const {
    parts.clear();
    if (empty())
        return 0;
    if (!sep || !*sep) {
        parts.push_back(*this);
        return 1;
    }
    size_t sepLen = strlen(sep);
    size_t start = 0;
    for (;;) {
        size_t pos = find(sep, start);
        if (pos == npos) {
            parts.emplace_back(substr(start));
            break;
        }
        parts.emplace_back(substr(start, pos - start));
        // Goes on behind the whole separator: for "a--b" and "--" the match is at 1 and the next
        // part starts at 3.
        start = pos + sepLen;
    }
    return static_cast<int32_t>(parts.size());
}

CNorqString operator+(const CNorqString& a, const CNorqString& b) {
    CNorqString r(a);
    r.std::string::append(b);
    return r;
}

CNorqString operator+(const CNorqString& a, char c) {
    CNorqString r(a);
    r.push_back(c);
    return r;
}

CNorqString operator+(const CNorqString& a, const char* b) {
    CNorqString r(a);
    r.Append(b);
    return r;
}

CNorqString operator+(const char* a, const CNorqString& b) {
    CNorqString r(a);
    r.std::string::append(b);
    return r;
}

CNorqString operator+(char c, const CNorqString& b) {
    CNorqString r(1, c);
    r.std::string::append(b);
    return r;
}

// The dot is written even if one side is empty, so an empty a and "x" give ".x". The size is known
// beforehand, which lets one reservation cover the whole result.
CNorqString JoinDotted(const CNorqString& a, const CNorqString& b) {
    CNorqString r;
    r.reserve(a.size() + 1 + b.size());
    r.std::string::append(a);
    r.push_back('.');
    r.std::string::append(b);
    return r;
}

CNorqString JoinDotted(const char* a, const CNorqString& b) {
    return JoinDotted(CNorqString(a), b);
}

// ---------------------------------------------------------------------------
// QVMemBuffer<T>

template <typename T> QVMemBuffer<T>::QVMemBuffer(uint32_t initialLength) {
    if (initialLength)
        Resize(initialLength);
}

template <typename T> QVMemBuffer<T>::QVMemBuffer(const QVMemBuffer& other) {
    // Only the elements in use are copied. The capacity is worked out anew from the length, so
    // spare room in the other buffer is not taken over.
    if (other.m_length)
        Assign(other.m_data, other.m_length);
}

template <typename T> QVMemBuffer<T>& QVMemBuffer<T>::operator=(const QVMemBuffer& other) {
    if (this != &other) {
        // Assigning an empty buffer keeps the storage of this one for later use; only the length
        // drops to zero.
        if (other.m_length)
            Assign(other.m_data, other.m_length);
        else
            SetLength(0);
    }
    return *this;
}

template <typename T>
QVMemBuffer<T>::QVMemBuffer(QVMemBuffer&& other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity) {
    // The source gives up its pointer, otherwise both destructors would delete the same array.
    other.m_data = nullptr;
    other.m_length = other.m_capacity = 0;
}

template <typename T> QVMemBuffer<T>& QVMemBuffer<T>::operator=(QVMemBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        m_data = other.m_data;
        m_length = other.m_length;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_length = other.m_capacity = 0;
    }
    return *this;
}

template <typename T> QVMemBuffer<T>::~QVMemBuffer() {
    delete[] m_data;
}

// Moves the buffer to a new zeroed array, copying the old elements when keep is set. The capacity
// must exceed n, since callers write a terminating zero at index n. On failure the old storage is
// freed as well, so the contents are lost and the buffer is empty afterwards.
template <typename T> bool QVMemBuffer<T>::Reallocate(uint32_t n, bool keep) {
    uint64_t cap = CapacityFor(n);
    // The capacity must stay a 32-bit count and its byte size must be
    // representable; otherwise the allocation fails like an exhausted heap.
    T* p = nullptr;
    if (cap <= UINT32_MAX && cap <= SIZE_MAX / sizeof(T))
        p = new (std::nothrow) T[static_cast<size_t>(cap)]();
    if (!p) {
        Free();
        return false;
    }
    if (keep && m_data && m_length)
        memcpy(p, m_data, sizeof(T) * std::min<uint32_t>(m_length, n));
    delete[] m_data;
    m_data = p;
    m_capacity = static_cast<uint32_t>(cap);
    return true;
}

// Sets the length without preserving contents: the first element is zeroed, so the buffer reads as
// an empty text until it is filled. The elements between may still hold old values when the
// storage was large enough. Returns null for a length of 0, even though storage may be kept.
template <typename T> T* QVMemBuffer<T>::Resize(uint32_t n) {
    // A length equal to the capacity already needs new storage, because one more element holds the
    // terminating zero.
    if (n != 0 && n >= m_capacity && !Reallocate(n, false))
        return nullptr;
    m_length = n;
    if (m_data) {
        m_data[n] = 0;
        m_data[0] = 0;
    }
    return n ? m_data : nullptr;
}

// Changes the length and keeps the contents, in contrast to Resize. Shrinking keeps the storage,
// and a length of 0 never allocates, so the result is null if there was no storage before.
template <typename T> T* QVMemBuffer<T>::SetLength(uint32_t n) {
    if (n != 0 && n >= m_capacity) {
        // New storage comes zeroed from Reallocate, which is why only the other branch has to
        // clear the added elements.
        if (!Reallocate(n, true))
            return nullptr;
    } else if (m_data && n > m_length) {
        // Elements past the old length read as zero, not as old contents.
        memset(m_data + m_length, 0, sizeof(T) * (n - m_length));
    }
    m_length = n;
    if (m_data)
        m_data[n] = 0;
    return m_data;
}

template <typename T> bool QVMemBuffer<T>::EnsureCapacity(uint32_t n) {
    if (n < m_capacity)
        return true;
    // Only the capacity grows; m_length stays, unless the allocation fails and empties the buffer.
    return Reallocate(n, true);
}

template <typename T> T* QVMemBuffer<T>::GetData() {
    if (!m_length || !m_data)
        return nullptr;
    // The terminating zero is written again on each call, so it holds even after a caller wrote
    // over it through the pointer.
    m_data[m_length] = 0;
    return m_data;
}

template <typename T> T* QVMemBuffer<T>::GetData(uint32_t& length) {
    length = m_length;
    return GetData();
}

template <typename T> void QVMemBuffer<T>::Append(const T* src, uint32_t n) {
    if (n == 0 || !src || (m_data && src == m_data))
        return;
    // A source inside our own storage would be freed by the growth.
    if (m_data && src > m_data && src < m_data + m_capacity) {
        QVMemBuffer copy;
        copy.Assign(src, n);
        Append(copy.m_data, n);
        return;
    }
    // The sum is formed in 64 bits because two 32-bit lengths could wrap to a small number. A
    // total too close to the 32-bit limit empties the buffer, just as a failed allocation does.
    uint64_t total = uint64_t(m_length) + n;
    if (total >= UINT32_MAX - 64) {
        Free();
        return;
    }
    // The old length marks where the new elements go and has to be saved before SetLength changes
    // it.
    uint32_t old = m_length;
    if (!SetLength(static_cast<uint32_t>(total)))
        return;
    memcpy(m_data + old, src, sizeof(T) * n);
}

template <typename T> void QVMemBuffer<T>::Assign(const T* src, uint32_t n) {
    if (m_data && src == m_data)
        return;
    if (n == 0 || !src) {
        SetLength(0);
        return;
    }
    if (m_data && src > m_data && src < m_data + m_capacity) {
        // Source and target may overlap, hence memmove. It must run before the terminating zero is
        // written, which can fall inside the source: with src at element 1 and n of 3 the zero
        // lands on element 3.
        memmove(m_data, src, sizeof(T) * n);
        SetLength(n);
        return;
    }
    if (!Resize(n))
        return;
    memcpy(m_data, src, sizeof(T) * n);
    m_data[n] = 0;
}

template <typename T> void QVMemBuffer<T>::Free() {
    delete[] m_data;
    m_data = nullptr;
    m_length = m_capacity = 0;
}

template <typename T> void QVMemBuffer<T>::RemoveFront(uint32_t n) {
    // Asking for more elements than there are changes nothing, instead of emptying the buffer.
    // Removing exactly m_length elements leaves an empty buffer that keeps its storage.
    if (m_length == 0 || m_length < n)
        return;
    memmove(m_data, m_data + n, sizeof(T) * (m_length - n));
    m_length -= n;
    m_data[m_length] = 0;
}

// The member templates are defined in this source file, so other sources can link only against the
// element types instantiated here. A further type needs its own line.
template class QVMemBuffer<char>;
template class QVMemBuffer<char16_t>;
template class QVMemBuffer<unsigned char>;

// ---------------------------------------------------------------------------
// Conversions

int Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // Zero stands for both the end of the input and an invalid sequence, so callers test for the
    // end themselves.
    if (p >= end)
        return 0;
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    // RFC 3629, table 3-7: the second byte's range depends on the lead so
    // that overlong forms, surrogates and values above U+10FFFF are refused.
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    // The bytes 0xC0 and 0xC1 are not accepted as leads since they could only encode values below
    // 0x80, which take one byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        // E0 80 80 would be an overlong zero, and ED A0 80 would give the surrogate D800; the
        // narrowed second-byte ranges exclude both.
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before a following byte is read, so a sequence cut off by the end is
    // refused without reading past it.
    if (end - p < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < len; ++i)
        if (!IsContinuation(p[i]))
            return 0;
    return len;
}

// Decodes by the lead byte without checking continuation bytes, so validation or repair has to
// come first where the input may be broken. It stops at the first zero byte or at a sequence which
// that zero cuts short. Returns the number of UTF-16 units.
int32_t Utf8ToWide(const CNorqString& in, std::u16string& out) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.c_str());
    // The byte count is enough room: sequences of one to three bytes give one unit and those of
    // four bytes give two.
    out.reserve(in.size());
    while (*p) {
        unsigned b = *p;
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            p += 1;
        } else if (b >= 0xC0 && b <= 0xDF) {
            // The bytes are tested from left to right, so nothing behind the terminating zero is
            // read.
            if (!p[1])
                break;
            out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!p[1] || !p[2])
                break;
            out.push_back(
                static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            if (!p[1] || !p[2] || !p[3])
                break;
            uint32_t cp =
                ((b & 7u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            // A value above U+FFFF becomes a surrogate pair. F0 9F 98 80 decodes to 1F600; less
            // 10000 that is F600, whose upper bits give D83D and whose low ten bits give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            p += 4;
        }
    }
    return static_cast<int32_t>(out.size());
}

namespace {

// Encodes UTF-16 units into 'emit(byte)' until a zero unit or 'length'
// units were consumed. A unit in D800..DFFF pairs with the next unit.
template <typename Emit> void EncodeWide(const char16_t* in, size_t length, Emit emit) {
    size_t i = 0;
    while (i < length && in[i]) {
        uint32_t u = in[i];
        if (u < 0x80) {
            emit(u);
        } else if (u < 0x800) {
            emit(0xC0 | (u >> 6));
            emit(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            emit(0xE0 | (u >> 12));
            emit(0x80 | ((u >> 6) & 0x3F));
            emit(0x80 | (u & 0x3F));
        } else {
            // A surrogate without a following unit ends the output here and writes nothing for
            // itself.
            if (i + 1 >= length || !in[i + 1])
                return;
            // Reverses the split into surrogates: D83D and DE00 contribute F400 and 200, which
            // with 10000 make 1F600.
            uint32_t cp = 0x10000 + ((u & 0x3FF) << 10) + (in[i + 1] & 0x3FFu);
            emit(0xF0 | (cp >> 18));
            emit(0x80 | ((cp >> 12) & 0x3F));
            emit(0x80 | ((cp >> 6) & 0x3F));
            emit(0x80 | (cp & 0x3F));
            // Skips the second unit of the pair; the common step below skips the first.
            ++i;
        }
        ++i;
    }
}

} // namespace

void WideCharsToUtf8(const char16_t* in, size_t length, CNorqString& out) {
    out.clear();
    if (!in)
        return;
    EncodeWide(in, length, [&out](uint32_t b) { out.push_back(static_cast<char>(b)); });
}

void WideToUtf8(const char16_t* in, CNorqString& out) {
    // The maximum length leaves the zero unit as the only end, so the input must be
    // zero-terminated.
    WideCharsToUtf8(in, SIZE_MAX, out);
}

void WideToUtf8(const std::u16string& in, CNorqString& out) {
    // The size is only an upper bound: a zero unit inside the string ends the conversion early.
    WideCharsToUtf8(in.c_str(), in.size(), out);
}

void WideBufferToUtf8(const QVMemBuffer<char16_t>& in, QVMemBuffer<char>& out) {
    out.SetLength(0);
    if (!in.Data() || !in.GetLength())
        return;
    // The number of bytes is not known in advance, so the text is collected in a string and then
    // copied into the buffer in one piece.
    CNorqString s;
    WideCharsToUtf8(in.Data(), in.GetLength(), s);
    out.Assign(s.data(), static_cast<uint32_t>(s.size()));
}

// Returns false when a character above U+00FF occurred; out then still receives a text, with just
// the low 8 bits of such characters. C3 A9 becomes the single byte E9. The result is built apart
// from both arguments, so in and out may be the same string.
bool Utf8ToLatin1(const CNorqString& in, CNorqString& out) {
    if (in.empty()) {
        out.clear();
        return true;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    CNorqString res;
    res.reserve(n);
    bool above = false;
    for (size_t i = 0; i < n;) {
        unsigned b = p[i];
        uint32_t ch;
        if (b < 0x80) {
            ch = b;
            i += 1;
        } else if (b >= 0xC0 && b <= 0xDF && i + 1 < n) {
            ch = ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && IsContinuation(p[i + 2])) {
            ch = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            // Not decodable: the text is taken to be Latin-1 already.
            if (&out != &in)
                out = in;
            return true;
        }
        if (ch > 0xFF)
            above = true;
        res.push_back(static_cast<char>(ch & 0xFF));
    }
    // The result is read as a zero-terminated text.
    size_t z = res.find('\0');
    if (z != std::string::npos)
        res.erase(z);
    out = std::move(res);
    return !above;
}

bool IsValidUtf8(const char* text) {
    // Null is refused, while an empty text is valid.
    if (!text)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + strlen(text);
    while (p < end) {
        int len = Utf8SequenceLength(p, end);
        if (!len)
            return false;
        p += len;
    }
    return true;
}

// Judges a wide text whose units each carry one byte of a UTF-8 text. The units 00C3 00A9 pass as
// one sequence, whereas a lone 00E9 fails because two continuation bytes are missing.
bool IsValidUtf8Wide(const char16_t* text) {
    if (!text)
        return false;
    size_t n = 0;
    while (text[n])
        ++n;
    // Narrow the units to bytes; a sequence start of 256 or more is invalid.
    // A continuation unit of 256 or more narrows to a byte that the rule
    // judges by its low 8 bits.
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(text[i] & 0xFF);
    const unsigned char* base = bytes.data();
    const unsigned char* end = base + n;
    size_t i = 0;
    while (i < n) {
        // This is tested at sequence starts only, because the narrowed byte no longer shows that
        // its unit was too large.
        if (text[i] > 0xFF)
            return false;
        int len = Utf8SequenceLength(base + i, end);
        if (!len)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// Takes each byte that starts no valid sequence as a Latin-1 character and writes it as two UTF-8
// bytes, so E9 becomes C3 A9. Valid sequences are copied as they are. Returns true only if the
// text was changed.
bool RepairUtf8(CNorqString& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    const unsigned char* q = p;
    // Nothing is copied until the first invalid byte.
    while (q < end) {
        int len = Utf8SequenceLength(q, end);
        if (!len)
            break;
        q += len;
    }
    if (q == end)
        return false;
    CNorqString out;
    // In the worst case each byte is invalid and turns into two.
    out.reserve(text.size() * 2 + 1);
    out.std::string::append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
    while (q < end) {
        int len = Utf8SequenceLength(q, end);
        if (len) {
            out.std::string::append(reinterpret_cast<const char*>(q), static_cast<size_t>(len));
            q += len;
        } else {
            // Only one byte is consumed, so what follows a broken lead is judged afresh: E2 82 41
            // becomes C3 A2, C2 82 and 41. An invalid byte is at least 0x80, hence two bytes
            // suffice.
            unsigned char b = *q++;
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    // The pointers p and q refer to the storage of text, so the exchange has to wait until the
    // loop is done.
    text.swap(out);
    return true;
}

// Replaces each non-ASCII character by an RTF Unicode escape. ASCII bytes pass through unchanged,
// backslashes and braces included, so RTF markup already in the text keeps its meaning.
void Utf8ToRtf(CNorqString& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    // Positions past the end read as zero, so a sequence cut off by the end is decoded without
    // touching memory beyond the text.
    auto at = [&](size_t i) -> unsigned { return i < n ? p[i] : 0u; };
    CNorqString out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        uint32_t v;
        if (b >= 0xC0 && b <= 0xDF) {
            v = ((b & 0x1F) << 6) | (at(i + 1) & 0x3F);
            i += 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            v = ((b & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) |
                (at(i + 3) & 0x3F);
            i += 4;
        } else {
            v = ((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
            i += 3;
        }
        // Characters above U+FFFF are written as their UTF-16 surrogate pair.
        auto escape = [&out](uint32_t unit) {
            char buf[32];
            // RTF takes the number as a signed 16-bit value: U+20AC is written as 8364, but U+FFFD
            // as -3.
            int k =
                snprintf(buf, sizeof buf, "\\u%d'", static_cast<int>(static_cast<int16_t>(unit)));
            out.std::string::append(buf, static_cast<size_t>(k));
        };
        if (v > 0xFFFF && v <= 0x10FFFF) {
            escape(0xD800 + ((v - 0x10000) >> 10));
            escape(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            escape(v);
        }
    }
    text.swap(out);
}

CNorqString WideToCString(const char16_t* wide) {
    CNorqString out;
    WideToUtf8(wide, out);
    return out;
}

// ---------------------------------------------------------------------------
// CUtf8Conv

CUtf8Conv::CUtf8Conv(const char* utf8) {
    // A null or empty text leaves both forms unset, which the getters and IsEmpty treat as an
    // empty text.
    if (utf8 && *utf8)
        m_utf8.emplace(utf8);
}

CUtf8Conv::CUtf8Conv(const CNorqString& utf8, bool repair) {
    SetUtf8(utf8, repair);
}

CUtf8Conv::CUtf8Conv(const char16_t* wide) {
    SetWide(wide);
}

CUtf8Conv::CUtf8Conv(const std::u16string& wide) {
    SetWideString(wide);
}

// Each setter stores one form and drops the other, so the two can never describe different texts.
// Repair runs before a wide form can be derived from the bytes.
void CUtf8Conv::SetUtf8(const CNorqString& utf8, bool repair) {
    m_wide.reset();
    m_utf8.emplace(utf8);
    if (repair)
        RepairUtf8(*m_utf8);
}

// Takes the bytes by length, so zero bytes inside are stored; a wide form derived later ends at
// the first of them.
void CUtf8Conv::SetUtf8Chars(const char* p, size_t length) {
    m_wide.reset();
    m_utf8.emplace();
    if (p && length)
        m_utf8->std::string::assign(p, length);
}

void CUtf8Conv::SetWide(const char16_t* wide) {
    m_utf8.reset();
    m_wide.emplace(wide ? wide : u"");
}

void CUtf8Conv::SetWide(const char16_t* p, size_t length) {
    m_utf8.reset();
    m_wide.emplace();
    if (p && length)
        m_wide->assign(p, length);
}

void CUtf8Conv::SetWideString(const std::u16string& wide) {
    m_utf8.reset();
    m_wide.emplace(wide);
}

void CUtf8Conv::Repair() {
    // A wide form made from the unrepaired bytes would be out of date, so it is dropped, but only
    // if the repair changed something. When just the wide form exists there is nothing to repair.
    if (m_utf8 && RepairUtf8(*m_utf8))
        m_wide.reset();
}

// Builds the UTF-8 form on the first request and keeps it for later calls. Although const, the
// call can therefore write to the object, so sharing one between threads needs a lock. The
// reference holds until a setter or GetWideForWrite drops this form.
const CNorqString& CUtf8Conv::GetUtf8() const {
    static const CNorqString empty;
    if (!m_utf8) {
        if (!m_wide)
            return empty;
        m_utf8.emplace();
        WideToUtf8(*m_wide, *m_utf8);
    }
    return *m_utf8;
}

const std::u16string& CUtf8Conv::GetWide() const {
    static const std::u16string empty;
    if (!m_wide) {
        if (!m_utf8)
            return empty;
        m_wide.emplace();
        Utf8ToWide(*m_utf8, *m_wide);
    }
    return *m_wide;
}

// Hands out the wide text for editing and drops the UTF-8 form, which the edits would make stale.
// Finish writing before calling GetUtf8: it caches its result, and later edits through the old
// reference would not reach it.
std::u16string& CUtf8Conv::GetWideForWrite() {
    if (!m_wide) {
        m_wide.emplace();
        if (m_utf8)
            Utf8ToWide(*m_utf8, *m_wide);
    }
    m_utf8.reset();
    return *m_wide;
}

// Answers from whichever form is present and so never triggers a conversion.
bool CUtf8Conv::IsEmpty() const {
    if (m_wide)
        return m_wide->empty();
    return !m_utf8 || m_utf8->empty();
}

// ---------------------------------------------------------------------------
// CBigNorqStringBuffer

namespace {
// Turns the requested extra growth into a percentage of the needed size, held between 110 and 150:
// 0 gives 110 and 200 gives 150.
int ClampGrowth(int above100) {
    return 100 + std::clamp(above100, 10, 50);
}
} // namespace

CBigNorqStringBuffer::CBigNorqStringBuffer(size_t initialCapacity, size_t increment,
                                           int growthAbove100)
    : m_growthPercent(ClampGrowth(growthAbove100)), m_initialCapacity(initialCapacity),
      m_increment(increment) {
    m_text.reserve(initialCapacity);
}

// With a sink the initial capacity also serves as the threshold at which collected text is written
// out. The sink is not owned and must outlive this buffer, whose destructor still writes to it.
CBigNorqStringBuffer::CBigNorqStringBuffer(IQVWriteCallback* sink)
    : m_growthPercent(120), m_initialCapacity(0x40000), m_increment(0x20000), m_sink(sink) {
    m_text.reserve(m_initialCapacity);
}

// The sink is not taken over, so the copied text is not written out a second time by the copy.
CBigNorqStringBuffer::CBigNorqStringBuffer(const CBigNorqStringBuffer& other)
    : m_text(other.m_text), m_growthPercent(other.m_growthPercent),
      m_initialCapacity(other.m_initialCapacity), m_increment(other.m_increment) {}

CBigNorqStringBuffer::~CBigNorqStringBuffer() {
    if (m_sink)
        Flush();
}

void CBigNorqStringBuffer::Append(const char* text, size_t length) {
    if (!text || length == 0)
        return;
    size_t needed = m_text.size() + length;
    // In sink mode the collected text goes out before the new piece is stored, which keeps the
    // order. The new piece itself waits for the next flush, even if it alone is larger than the
    // threshold.
    if (m_sink && needed > m_initialCapacity) {
        Flush();
    } else if (needed > 64 && m_text.capacity() < needed) {
        // Smaller texts get the initial capacity plus one increment at once, so that many short
        // pieces do not each cause a new allocation.
        size_t cap = m_initialCapacity + m_increment;
        // Dividing before multiplying avoids overflow for large sizes, and the remainder is scaled
        // separately. For 250 bytes at 120 percent this gives 240 plus 60, so 300, which the next
        // step rounds up to 320, a multiple of 64.
        if (needed >= cap)
            cap = needed / 100 * static_cast<size_t>(m_growthPercent) +
                  needed % 100 * static_cast<size_t>(m_growthPercent) / 100;
        cap = (cap + 63) & ~size_t(63);
        m_text.reserve(cap);
    }
    m_text.std::string::append(text, length);
}

void CBigNorqStringBuffer::Append(const CBigNorqStringBuffer& other) {
    Append(other.m_text.data(), other.m_text.size());
}

void CBigNorqStringBuffer::Flush() {
    if (m_sink && !m_text.empty())
        m_sink->Write(m_text.data(), m_text.size());
    // The text is cleared without a sink as well, so there a flush discards what was collected.
    m_text.clear();
}

CBigNorqStringBuffer& CBigNorqStringBuffer::operator<<(const CNorqString& s) {
    Append(s.data(), s.size());
    return *this;
}

CBigNorqStringBuffer& CBigNorqStringBuffer::operator<<(const char* s) {
    if (s && *s)
        Append(s, strlen(s));
    return *this;
}

CBigNorqStringBuffer& CBigNorqStringBuffer::operator<<(size_t v) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%zu", v);
    Append(buf, static_cast<size_t>(n));
    return *this;
}

CBigNorqStringBuffer& CBigNorqStringBuffer::operator<<(long v) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%ld", v);
    Append(buf, static_cast<size_t>(n));
    return *this;
}

CBigNorqStringBuffer& CBigNorqStringBuffer::operator<<(double v) {
    char buf[64];
    // Fifteen significant digits hide the binary rounding of a double, so 0.1 prints as 0.1. The
    // decimal separator follows the C locale in force.
    int n = snprintf(buf, sizeof buf, "%.15g", v);
    Append(buf, static_cast<size_t>(n));
    return *this;
}

// Escapes in place and returns the string for chaining. The apostrophe is left alone, so attribute
// values built from the result belong in double quotes. Entities already present are escaped
// again, so call this once per text.
CNorqString& CNorqString::EscapeXml() {
    if (find_first_of("&\"<>") == npos)
        return *this;
    std::string out;
    out.reserve(size() + 16);
    for (char c : *this) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    std::string::operator=(std::move(out));
    return *this;
}

// Picks the shortest form for the value: U+20AC lies below 0x10000 and is appended as E2 82 AC.
// The value is not checked, so callers must pass a code point up to U+10FFFF that is no surrogate.
void AppendCodePointUtf8(CNorqString& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
