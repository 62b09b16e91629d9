// The program-wide string type and the text conversions.
//
// Every text inside Varnel is a CNorqString holding UTF-8 bytes. "Wide" text
// is UTF-16 in char16_t units; it exists only where a file format or a byte
// layout asks for UTF-16 (Linux system calls take UTF-8 directly).
//
// All lengths, positions and counts here are in bytes (or UTF-16 units for
// wide text), never in characters. Positions are signed 32-bit; -1 means
// "not found" or, where a count is expected, "up to the end".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IQVWriteCallback;

class CNorqString : public std::string {
public:
    using std::string::string;
    CNorqString() = default;
    CNorqString(const char* text) : std::string(text ? text : "") {}
    CNorqString(const std::string& s) : std::string(s) {}
    CNorqString(std::string&& s) noexcept : std::string(std::move(s)) {}

    CNorqString& operator=(const char* text) {
        Assign(text);
        return *this;
    }
    CNorqString& operator=(const std::string& s) {
        std::string::operator=(s);
        return *this;
    }
    CNorqString& operator=(std::string&& s) noexcept {
        std::string::operator=(std::move(s));
        return *this;
    }

    int32_t GetLength() const { return static_cast<int32_t>(size()); }
    bool IsEmpty() const { return empty(); }

    void Assign(const std::string& s) { std::string::assign(s); }
    // A null or empty text erases the whole string.
    void Assign(const char* text);
    void Append(const std::string& s) { std::string::append(s); }
    // A null or empty text appends nothing.
    void Append(const char* text);

    // ASCII letters only: bytes above 0x7F are never touched, whatever the
    // process locale is, so UTF-8 sequences stay intact.
    void MakeLower();

    // printf-style formatting replacing the contents. The buffer grows up to
    // a fixed cap (FormatCap); past it, or on an encoding or argument error,
    // the string is left unchanged. Returns false when it was left unchanged.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static constexpr size_t FormatCap = 64u * 1024u * 1024u;

    // ASCII case-insensitive byte comparison: negative, 0 or positive.
    int CompareNoCase(const char* text) const;

    int32_t Find(char c) const;
    int32_t Find(const char* text) const;

    CNorqString Left(int32_t n) const;
    CNorqString Mid(int32_t start) const;
    CNorqString Mid(int32_t start, int32_t count) const;
    CNorqString Right(int32_t n) const;

    int32_t Replace(char from, char to);
    // Every occurrence of text, left to right, replaced (the replacement is not searched
    // again); the number replaced. An empty text changes nothing.
    int32_t ReplaceAll(const char* text, const char* replacement);
    // Escapes for XML in place: "&" by "&amp;" first, then '"' by "&quot;", "<" by "&lt;" and
    // ">" by "&gt;".
    CNorqString& EscapeXml();
    void DecodeAmpersands();
    void ReplaceNumberPlaceholder(const char* text);

    void Trim();
    void StripLeading(char c);
    void StripTrailing(char c);
    void Strip(char c);
    // Character 0 stands for any white space. Return the bytes removed.
    int32_t TrimLeft(char c);
    int32_t TrimRight(char c);

    void RemoveLeading(const char* text);
    void RemoveTrailing(const char* text);
    int32_t RemoveLeading(const CNorqString& text);
    int32_t RemoveTrailing(const CNorqString& text);

    // direction < 0 splits at the last occurrence. True only when the
    // separator was found and the tail is not empty; the tail is set only
    // when the separator was found.
    bool SplitAt(char sep, CNorqString& head, CNorqString& tail, int direction = 1) const;
    bool SplitAt(const char* sep, CNorqString& head, CNorqString& tail) const;
    void Split(char sep, std::vector<CNorqString>& parts, bool keepEmpty = false) const;
    int32_t Split(const char* sep, std::vector<CNorqString>& parts) const;
};

CNorqString operator+(const CNorqString& a, const CNorqString& b);
CNorqString operator+(const CNorqString& a, char c);
CNorqString operator+(const CNorqString& a, const char* b);
CNorqString operator+(const char* a, const CNorqString& b);
CNorqString operator+(char c, const CNorqString& b);

// a + "." + b, the dot always written (data-store paths).
CNorqString JoinDotted(const CNorqString& a, const CNorqString& b);
CNorqString JoinDotted(const char* a, const CNorqString& b);

// A growable buffer that is always zero-terminated when it holds storage.
// Instantiated for char (bytes), char16_t (wide text) and unsigned char.
// Capacity grows to (n + 64) rounded down to a multiple of 64 elements.
// An allocation failure leaves the buffer empty (nothing owned).
template <typename T> class QVMemBuffer {
public:
    explicit QVMemBuffer(uint32_t initialLength = 0);
    QVMemBuffer(const QVMemBuffer& other);
    QVMemBuffer& operator=(const QVMemBuffer& other);
    QVMemBuffer(QVMemBuffer&& other) noexcept;
    QVMemBuffer& operator=(QVMemBuffer&& other) noexcept;
    virtual ~QVMemBuffer();

    // Sets the length to n; when n does not fit the contents are discarded.
    // Writes zero at index n and index 0. Returns the data, null for n == 0
    // or on allocation failure.
    T* Resize(uint32_t n);
    T* ResizeForRead(uint32_t n) { return Resize(n); }
    // Sets the length keeping the contents (new elements are zero).
    T* SetLength(uint32_t n);
    // Grows to hold n elements keeping length and contents.
    bool EnsureCapacity(uint32_t n);
    // Writes the terminator and returns the data; null when the length is 0.
    T* GetData();
    T* GetData(uint32_t& length);
    const T* Data() const { return m_data; }
    T* At(uint32_t i) { return i < m_length ? m_data + i : nullptr; }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }
    void Append(const T* src, uint32_t n);
    void Assign(const T* src, uint32_t n);
    void Free();
    void RemoveFront(uint32_t n);

    static uint64_t CapacityFor(uint64_t n) { return (n + 64) & ~uint64_t(63); }

private:
    bool Reallocate(uint32_t n, bool keep);

    T* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

extern template class QVMemBuffer<char>;
extern template class QVMemBuffer<char16_t>;
extern template class QVMemBuffer<unsigned char>;

// Holder of one text in two forms, UTF-8 and UTF-16, each made on demand
// from the other. Setting one form drops the other.
class CUtf8Conv {
public:
    CUtf8Conv() = default;
    CUtf8Conv(const char* utf8);
    CUtf8Conv(const CNorqString& utf8, bool repair);
    CUtf8Conv(const char16_t* wide);
    CUtf8Conv(const std::u16string& wide);
    CUtf8Conv(const CUtf8Conv&) = default;
    CUtf8Conv& operator=(const CUtf8Conv&) = default;
    virtual ~CUtf8Conv() = default;

    void SetUtf8(const CNorqString& utf8, bool repair);
    void SetUtf8Chars(const char* p, size_t length);
    void SetWide(const char16_t* wide);
    void SetWide(const char16_t* p, size_t length);
    void SetWideString(const std::u16string& wide);
    void Repair();

    const CNorqString& GetUtf8() const;
    const std::u16string& GetWide() const;
    // The caller may change the returned wide text; the UTF-8 form is
    // rebuilt on the next GetUtf8.
    std::u16string& GetWideForWrite();
    bool IsEmpty() const;

private:
    mutable std::optional<CNorqString> m_utf8;
    mutable std::optional<std::u16string> m_wide;
};

// Conversions. UTF-8 to UTF-16 reads up to the first zero byte and decodes
// leniently (continuation bytes are not checked); only RepairUtf8's output
// is guaranteed to be valid UTF-8 and should be what reaches the system.
int32_t Utf8ToWide(const CNorqString& in, std::u16string& out);
void WideToUtf8(const char16_t* in, CNorqString& out);
void WideToUtf8(const std::u16string& in, CNorqString& out);
void WideCharsToUtf8(const char16_t* in, size_t length, CNorqString& out);
void WideBufferToUtf8(const QVMemBuffer<char16_t>& in, QVMemBuffer<char>& out);
// False when a character above U+00FF was met; text that does not decode
// is copied unchanged (and gives true).
bool Utf8ToLatin1(const CNorqString& in, CNorqString& out);
// Strict RFC 3629 UTF-8: overlong forms, surrogates and values above
// U+10FFFF are refused. Null gives false, "" true.
bool IsValidUtf8(const char* text);
// Units carry bytes; a unit of 256 or more at a sequence start is invalid.
bool IsValidUtf8Wide(const char16_t* text);
// Every byte that is not part of a valid RFC 3629 sequence is taken as the
// Latin-1 character of that value. True when anything was changed. The
// result is always valid UTF-8.
bool RepairUtf8(CNorqString& text);
// Each non-ASCII character becomes "\u<signed 16-bit value>'"; characters
// above U+FFFF become the two escapes of their UTF-16 surrogate pair.
void Utf8ToRtf(CNorqString& text);
// Wide text as the program's 8-bit text (UTF-8 on Linux); null gives empty.
CNorqString WideToCString(const char16_t* wide);

// Appends the UTF-8 bytes of one code point (up to U+10FFFF).
void AppendCodePointUtf8(CNorqString& out, uint32_t c);

// Length of the strict UTF-8 sequence starting at p (1 to 4), or 0 when the
// byte at p does not start one. Reads no further than end.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end);

// A string builder for large outputs (RTF documents, BigString). With a
// sink set, pending text is streamed out in pieces of about the initial
// capacity instead of being held whole.
class CBigNorqStringBuffer {
public:
    // growthAbove100 is the percentage above 100, clamped to 10..50.
    CBigNorqStringBuffer(size_t initialCapacity, size_t increment, int growthAbove100);
    explicit CBigNorqStringBuffer(IQVWriteCallback* sink);
    CBigNorqStringBuffer(const CBigNorqStringBuffer& other);
    CBigNorqStringBuffer& operator=(const CBigNorqStringBuffer&) = delete;
    ~CBigNorqStringBuffer();

    CBigNorqStringBuffer& operator<<(const CNorqString& s);
    CBigNorqStringBuffer& operator<<(const char* s);
    CBigNorqStringBuffer& operator<<(size_t v);
    CBigNorqStringBuffer& operator<<(long v);
    CBigNorqStringBuffer& operator<<(double v);

    void Append(const char* text, size_t length);
    void Append(const CBigNorqStringBuffer& other);
    void Flush();
    void SwapText(CNorqString& other) { m_text.swap(other); }

    const CNorqString& GetText() const { return m_text; }
    size_t GetLength() const { return m_text.size(); }
    size_t GetCapacity() const { return m_text.capacity(); }
    int GetGrowthPercent() const { return m_growthPercent; }
    size_t GetInitialCapacity() const { return m_initialCapacity; }
    size_t GetIncrement() const { return m_increment; }

private:
    CNorqString m_text;
    int m_growthPercent;
    size_t m_initialCapacity;
    size_t m_increment;
    IQVWriteCallback* m_sink = nullptr;
};
