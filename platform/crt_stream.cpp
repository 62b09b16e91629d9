/*
 * Buffered file streams opened with C runtime mode strings on top of a POSIX descriptor, plus
 * direct reads and writes of standard input and output. Reads fill one buffer and writes collect
 * in another, but both share the descriptor's single file position; so a read first flushes
 * pending writes, and a write first gives back what was read ahead. Outside binary mode, CR LF in
 * the file stands for LF in memory. The wide calls add a layer that converts between UTF-16 units
 * and the file's encoding.
 */
#include "platform/crt_stream.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kBufferSize = 65536;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The part after ',': "ccs=" and one of the encodings, blanks around them.
bool ParseEncoding(std::string_view rest, StreamMode& out) {
    rest = TrimBlanks(rest);
    if (rest.size() < 4 || !EqualsNoCase(rest.substr(0, 4), "ccs="))
        return false;
    const std::string_view name = TrimBlanks(rest.substr(4));
    if (EqualsNoCase(name, "utf-8"))
        out.encoding = StreamEncoding::kUtf8;
    else if (EqualsNoCase(name, "utf-16le") || EqualsNoCase(name, "unicode"))
        out.encoding = StreamEncoding::kUtf16le;
    else
        return false;
    out.wide = true;
    return true;
}

// The encoding a byte-order mark at the start of the file names, and its
// length; 0 without one.
int ReadByteOrderMark(int fd, StreamEncoding& encoding) {
    unsigned char b[3] = {0, 0, 0};
    const ssize_t n = pread(fd, b, 3, 0);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding = StreamEncoding::kUtf8;
        return 3;
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding = StreamEncoding::kUtf16le;
        return 2;
    }
    return 0;
}

} // namespace

// The first letter fixes the base access; later letters add to it, and an unknown or repeated one
// fails the whole mode. On false, out may be partly filled and must not be used. For example, r+
// reads and writes without creating a file, while w+ also creates and empties it.
bool ParseStreamMode(std::string_view mode, StreamMode& out) {
    out = StreamMode();
    while (!mode.empty() && mode.front() == ' ')
        mode.remove_prefix(1);
    if (mode.empty())
        return false;
    switch (mode.front()) {
    case 'r':
        out.read = true;
        break;
    case 'w':
        out.write = out.create = out.truncate = true;
        break;
    case 'a':
        out.write = out.create = out.append = true;
        break;
    default:
        return false;
    }
    const char first = mode.front();
    bool plus = false, commitHint = false, accessHint = false, shortLived = false,
         noInherit = false;
    for (size_t i = 1; i < mode.size(); ++i) {
        switch (mode[i]) {
        case '+':
            if (plus)
                return false;
            plus = out.read = out.write = true;
            break;
        case 'b':
        case 't':
            // b and t exclude each other. With neither, binary stays false, and since the
            // translation tests just that flag, the stream behaves as text.
            if (out.binary || out.text)
                return false;
            (mode[i] == 'b' ? out.binary : out.text) = true;
            break;
        case 'x':
            // x is accepted after w alone, so Open never passes O_EXCL without O_CREAT.
            if (first != 'w' || out.exclusive)
                return false;
            out.exclusive = true;
            break;
        case 'c':
        case 'n':
            if (commitHint)
                return false;
            commitHint = true;
            break;
        case 'S':
        case 'R':
            if (accessHint)
                return false;
            accessHint = true;
            break;
        case 'T':
            if (shortLived)
                return false;
            shortLived = true;
            break;
        case 'N':
            if (noInherit)
                return false;
            noInherit = true;
            break;
        case 'D':
            if (out.deleteOnClose)
                return false;
            out.deleteOnClose = true;
            break;
        case ' ':
            break;
        case ',':
            // All that follows the comma is read as the encoding, so ccs= has to come last.
            return ParseEncoding(mode.substr(i + 1), out);
        default:
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------
// Opening and closing

std::unique_ptr<CrtStream> CrtStream::Open(std::string_view path, std::string_view mode) {
    StreamMode m;
    if (path.empty() || !ParseStreamMode(mode, m))
        return nullptr;
    const std::string native = ResolvePath(path);
    if (native.empty())
        return nullptr;
    int flags = (m.read && m.write) ? O_RDWR : m.write ? O_WRONLY : O_RDONLY;
    flags |= O_CLOEXEC;
    if (m.create)
        flags |= O_CREAT;
    if (m.truncate)
        flags |= O_TRUNC;
    if (m.append)
        flags |= O_APPEND;
    if (m.exclusive)
        flags |= O_EXCL;
    const int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // A directory can be opened for reading, so it is turned away here, before a stream owns the
    // descriptor.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<CrtStream> stream(new CrtStream(fd, m, native));
    if (m.wide)
        stream->SetUpWide();
    return stream;
}

CrtStream::CrtStream(int fd, const StreamMode& mode, std::string nativePath)
    : m_fd(fd), m_mode(mode), m_encoding(mode.encoding), m_nativePath(std::move(nativePath)),
      m_readBuffer(new char[kBufferSize]) {}

// The byte-order mark: written for a new or emptied file, else read.
void CrtStream::SetUpWide() {
    struct stat st;
    const bool empty = fstat(m_fd, &st) == 0 && st.st_size == 0;
    if (m_mode.truncate || (m_mode.append && empty)) {
        if (m_encoding == StreamEncoding::kUtf8)
            m_writeBuffer.assign("\xEF\xBB\xBF");
        else
            m_writeBuffer.assign("\xFF\xFE");
        return;
    }
    int probe = m_fd;
    // A write-only descriptor cannot be read, so an appending stream looks for the mark through a
    // second, short-lived one. A mark that is found overrides the encoding of the mode, so that
    // appended text matches the file.
    if (!m_mode.read)
        probe = ::open(m_nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    const int skip = probe >= 0 ? ReadByteOrderMark(probe, m_encoding) : 0;
    if (probe != m_fd && probe >= 0)
        ::close(probe);
    if (m_mode.read && !m_mode.append && skip)
        lseek(m_fd, skip, SEEK_SET);
}

CrtStream::~CrtStream() {
    Close();
}

int CrtStream::Close() {
    if (m_fd < 0)
        return -1;
    // A high surrogate still waiting for its partner becomes U+FFFD. This has to come before the
    // flush, or its bytes would stay in the buffer.
    if (m_pendingHigh) {
        m_pendingHigh = 0;
        PutCodePoint(0xFFFD);
    }
    const bool flushed = FlushWrites();
    const bool closed = ::close(m_fd) == 0;
    // Reset even when closing failed, so a second Close, such as the destructor's, returns -1
    // without touching a descriptor number that may be in use again.
    m_fd = -1;
    if (m_mode.deleteOnClose)
        unlink(m_nativePath.c_str());
    return flushed && closed ? 0 : -1;
}

// ---------------------------------------------------------------------
// Raw bytes

bool CrtStream::PrepareRead() {
    if (m_fd < 0 || !m_mode.read) {
        m_error = true;
        return false;
    }
    if (!m_writeBuffer.empty() && !FlushWrites())
        return false;
    return true;
}

bool CrtStream::PrepareWrite() {
    if (m_fd < 0 || !m_mode.write) {
        m_error = true;
        return false;
    }
    DropReadAhead();
    return true;
}

// Gives back the bytes read ahead, so that the descriptor stands where the
// reader stands (a write then lands there).
void CrtStream::DropReadAhead() {
    // With 65536 bytes read from the start and 10 taken, the descriptor moves back 65526 bytes to
    // position 10. m_aheadBytes adds the bytes of units decoded but not yet handed out.
    const off_t ahead = off_t(m_readEnd - m_readPos) + m_aheadBytes;
    if (ahead > 0)
        lseek(m_fd, -ahead, SEEK_CUR);
    m_readPos = m_readEnd = 0;
    m_ahead.clear();
    m_aheadBytes = 0;
}

bool CrtStream::Fill() {
    if (m_readPos < m_readEnd)
        return true;
    m_readPos = m_readEnd = 0;
    for (;;) {
        // A signal can interrupt read before any byte arrives; that is repeated and not counted as
        // an error. Zero bytes mean the end of the file.
        const ssize_t n = ::read(m_fd, m_readBuffer.get(), kBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_error = true;
        else if (n == 0)
            m_eof = true;
        else
            m_readEnd = size_t(n);
        return n > 0;
    }
}

int CrtStream::RawGet() {
    if (m_readPos == m_readEnd && !Fill())
        return -1;
    return static_cast<unsigned char>(m_readBuffer[m_readPos++]);
}

// The next raw byte without taking it; -1 at the end, which is not yet
// reported as the end of the file.
int CrtStream::RawPeek() {
    if (m_readPos == m_readEnd) {
        const bool eof = m_eof;
        if (!Fill()) {
            m_eof = eof;
            return -1;
        }
    }
    return static_cast<unsigned char>(m_readBuffer[m_readPos]);
}

// One byte with the text-mode translation of CR LF.
int CrtStream::GetByte() {
    const int c = RawGet();
    // The peek refills the buffer if the CR was its last byte, so a pair split across two fills is
    // still joined. It also guarantees the byte that ++m_readPos steps over. A CR before any other
    // byte stays as it is.
    if (c == '\r' && !m_mode.binary && RawPeek() == '\n') {
        ++m_readPos;
        return '\n';
    }
    return c;
}

bool CrtStream::PutRaw(char c) {
    m_writeBuffer += c;
    return m_writeBuffer.size() < kBufferSize || FlushWrites();
}

bool CrtStream::FlushWrites() {
    if (m_writeBuffer.empty())
        return true;
    const bool ok = m_fd >= 0 && WriteAll(m_fd, m_writeBuffer.data(), m_writeBuffer.size());
    // Emptied on failure too: the bytes are not tried again, and m_error records the loss.
    m_writeBuffer.clear();
    if (!ok)
        m_error = true;
    return ok;
}

// ---------------------------------------------------------------------
// Bytes

size_t CrtStream::Read(char* out, size_t n) {
    if (n == 0 || !PrepareRead())
        return 0;
    size_t got = 0;
    if (m_mode.binary) {
        while (got < n) {
            if (m_readPos == m_readEnd && !Fill())
                break;
            const size_t take = std::min(n - got, m_readEnd - m_readPos);
            memcpy(out + got, m_readBuffer.get() + m_readPos, take);
            m_readPos += take;
            got += take;
        }
        return got;
    }
    while (got < n) {
        const int c = GetByte();
        if (c < 0)
            break;
        out[got++] = char(c);
    }
    return got;
}

// The count is in characters of data, not bytes in the file: a, LF, b in text mode returns 3 and
// stores 4 bytes. A full count means the buffer took them; a disk error can still show up at a
// later flush.
size_t CrtStream::Write(const char* data, size_t n) {
    if (n == 0 || !PrepareWrite())
        return 0;
    for (size_t i = 0; i < n; ++i) {
        if (data[i] == '\n' && !m_mode.binary && !PutRaw('\r'))
            return i;
        if (!PutRaw(data[i]))
            return i;
    }
    return n;
}

int CrtStream::GetChar() {
    return PrepareRead() ? GetByte() : -1;
}

int CrtStream::PutChar(int c) {
    const char byte = char(c);
    return Write(&byte, 1) == 1 ? static_cast<unsigned char>(byte) : -1;
}

// Copies up to and including the LF, or stops at maxChars, so a long line comes in pieces. False
// means that nothing was read.
bool CrtStream::ReadLine(std::string& out, size_t maxChars) {
    out.clear();
    if (maxChars == 0 || !PrepareRead())
        return false;
    while (out.size() < maxChars) {
        if (m_readPos == m_readEnd && !Fill())
            break;
        const char* p = m_readBuffer.get() + m_readPos;
        const size_t scan = std::min(m_readEnd - m_readPos, maxChars - out.size());
        const char* lf = static_cast<const char*>(memchr(p, '\n', scan));
        const size_t span = lf ? size_t(lf - p) + 1 : scan;
        // The search for a CR ends at the LF, so one in the next line is left alone. For ab CR LF
        // the run ab is appended and GetByte turns the pair into one LF, which counts once towards
        // maxChars.
        const char* cr =
            m_mode.binary ? nullptr : static_cast<const char*>(memchr(p, '\r', span));
        if (!cr) {
            out.append(p, span);
            m_readPos += span;
            if (lf)
                return true;
            continue;
        }
        out.append(p, size_t(cr - p));
        m_readPos += size_t(cr - p);
        const int c = GetByte();
        out += char(c);
        if (c == '\n')
            return true;
    }
    return !out.empty();
}

// ---------------------------------------------------------------------
// UTF-16 units

// The next unit of the file's encoding, without the CR LF translation.
int CrtStream::DecodeUnit() {
    // Units are taken as they stand, low byte first: 41 00 gives 0x0041. A single byte left over
    // counts as the end.
    if (m_encoding == StreamEncoding::kUtf16le) {
        const int lo = RawGet();
        if (lo < 0)
            return -1;
        const int hi = RawGet();
        if (hi < 0)
            return -1;
        return lo | (hi << 8);
    }
    const int b0 = RawGet();
    if (b0 < 0)
        return -1;
    if (b0 < 0x80)
        return b0;
    int length = 0;
    uint32_t c = 0, min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 lead past U+10FFFF; they
    // and stray continuation bytes give U+FFFD. min is the smallest value allowed for the length.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2, c = uint32_t(b0 & 0x1F), min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        length = 3, c = uint32_t(b0 & 0x0F), min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        length = 4, c = uint32_t(b0 & 0x07), min = 0x10000;
    else
        return 0xFFFD;
    for (int i = 1; i < length; ++i) {
        const int b = RawPeek();
        // The wrong byte was only peeked at and stays unread, so decoding resumes with it: E2 41
        // gives U+FFFD and then A.
        if (b < 0 || (b & 0xC0) != 0x80)
            return 0xFFFD;
        ++m_readPos;
        c = (c << 6) | uint32_t(b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    if (c < 0x10000)
        return int(c);
    // U+1F600 leaves 0xF600: 0xD83D is returned, and 0xDE00 waits in m_ahead for the next GetUnit.
    c -= 0x10000;
    m_ahead += char16_t(0xDC00 | (c & 0x3FF));
    return int(0xD800 | (c >> 10));
}

// The file position of the next raw byte the reader takes.
int64_t CrtStream::RawPosition() const {
    const off_t at = lseek(m_fd, 0, SEEK_CUR);
    return at < 0 ? -1 : int64_t(at) - int64_t(m_readEnd - m_readPos);
}

// One unit with the text-mode translation of CR LF; -1 at the end.
int CrtStream::GetUnit() {
    if (!m_ahead.empty()) {
        const int unit = m_ahead.front();
        m_ahead.erase(0, 1);
        if (m_ahead.empty())
            m_aheadBytes = 0;
        return unit;
    }
    const int unit = DecodeUnit();
    if (unit != '\r' || m_mode.binary || !m_ahead.empty())
        return unit;
    // A CR: the unit after it decides; one that is no LF waits in front.
    const bool eof = m_eof;
    const int64_t before = RawPosition();
    const int next = DecodeUnit();
    if (next == '\n')
        return '\n';
    // Looking ahead may have met the end. Restoring the flag hands out the CR first and leaves the
    // end to the next call.
    m_eof = eof;
    if (next >= 0) {
        m_ahead.insert(m_ahead.begin(), char16_t(next));
        // The bytes the waiting unit takes in the file, so that Tell and DropReadAhead can point
        // just behind the CR. On a pipe both positions are -1 and the count is 0.
        m_aheadBytes = int(RawPosition() - before);
    }
    return unit;
}

// Splits c into six-bit groups behind a lead byte that shows the length: U+20AC becomes E2 82 AC.
// PutUnit replaces lone surrogates before calling this.
bool CrtStream::PutCodePoint(uint32_t c) {
    char bytes[4];
    int n;
    if (c < 0x80) {
        bytes[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (c >> 18));
        bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    for (int i = 0; i < n; ++i)
        if (!PutRaw(bytes[i]))
            return false;
    return true;
}

bool CrtStream::PutUnit(char16_t unit) {
    // The nested call gets a CR and so goes no deeper. In UTF-8 it also settles a waiting high
    // surrogate, whose U+FFFD then lands before the line end.
    if (unit == u'\n' && !m_mode.binary && !PutUnit(u'\r'))
        return false;
    if (m_encoding == StreamEncoding::kUtf16le)
        return PutRaw(char(unit & 0xFF)) && PutRaw(char(unit >> 8));
    // A pair can be split between two calls, so the high half waits in m_pendingHigh: 0xD83D
    // followed by 0xDE00 gives U+1F600. Before any other unit U+FFFD is written, and that unit is
    // then handled normally.
    if (m_pendingHigh) {
        const char16_t high = m_pendingHigh;
        m_pendingHigh = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return PutCodePoint(0x10000 + ((uint32_t(high) - 0xD800) << 10) +
                                (uint32_t(unit) - 0xDC00));
        if (!PutCodePoint(0xFFFD))
            return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_pendingHigh = unit;
        return true;
    }
    return PutCodePoint(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
}

size_t CrtStream::ReadWide(char16_t* out, size_t n) {
    if (n == 0 || !PrepareRead())
        return 0;
    size_t got = 0;
    while (got < n) {
        const int unit = GetUnit();
        if (unit < 0)
            break;
        out[got++] = char16_t(unit);
    }
    return got;
}

size_t CrtStream::WriteWide(const char16_t* data, size_t n) {
    if (n == 0 || !PrepareWrite())
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (!PutUnit(data[i]))
            return i;
    return n;
}

int CrtStream::GetWideChar() {
    if (!PrepareRead())
        return kWideEnd;
    const int unit = GetUnit();
    return unit < 0 ? kWideEnd : unit;
}

int CrtStream::PutWideChar(char16_t c) {
    return WriteWide(&c, 1) == 1 ? c : kWideEnd;
}

bool CrtStream::ReadLineWide(std::u16string& out, size_t maxChars) {
    out.clear();
    if (maxChars == 0 || !PrepareRead())
        return false;
    // maxChars counts UTF-16 units, so the limit can fall inside a surrogate pair; the low half
    // then starts the next read.
    while (out.size() < maxChars) {
        const int unit = GetUnit();
        if (unit < 0)
            break;
        out += char16_t(unit);
        if (unit == '\n')
            break;
    }
    return !out.empty();
}

// ---------------------------------------------------------------------
// Integers, state and positions

int32_t CrtStream::GetInt32() {
    // Lowest byte first: 2C 01 00 00 gives 300. The bytes come through GetChar, so outside binary
    // mode a CR LF among them is read as one. A stored -1 looks like a failure; only the stream's
    // indicators tell them apart.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = GetChar();
        if (c < 0)
            return -1;
        v |= uint32_t(c) << (8 * i);
    }
    return int32_t(v);
}

int32_t CrtStream::PutInt32(int32_t value) {
    const uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        if (PutChar(int((v >> (8 * i)) & 0xFF)) < 0)
            return -1;
    return value;
}

int CrtStream::Flush() {
    if (m_fd < 0)
        return -1;
    return FlushWrites() ? 0 : -1;
}

int64_t CrtStream::Tell() {
    if (m_fd < 0 || !FlushWrites())
        return -1;
    const int64_t at = RawPosition();
    return at < 0 ? -1 : at - m_aheadBytes;
}

int CrtStream::Seek(int64_t offset, int origin) {
    if (m_fd < 0 || origin < 0 || origin > 2)
        return -1;
    int64_t base = 0;
    if (origin == 1) {
        // Tell gives the reader's position, not the descriptor's, which may be a whole buffer
        // further on. It also flushes, which the next branch does for the other origins.
        base = Tell();
        if (base < 0)
            return -1;
    } else if (!FlushWrites()) {
        return -1;
    }
    if (origin == 2) {
        struct stat st;
        if (fstat(m_fd, &st) != 0)
            return -1;
        base = st.st_size;
    }
    const int64_t target = base + offset;
    if (target < 0)
        return -1;
    if (lseek(m_fd, off_t(target), SEEK_SET) < 0)
        return -1;
    // The buffers are dropped only after lseek succeeded, so a failed seek keeps what was read
    // ahead. m_error is left as it is.
    m_readPos = m_readEnd = 0;
    m_ahead.clear();
    m_aheadBytes = 0;
    m_eof = false;
    return 0;
}

void CrtStream::Rewind() {
    Seek(0, 0);
    ClearIndicators();
}

int64_t CrtStream::Length() {
    // Buffered bytes go out first, since fstat counts only what has reached the file.
    if (m_fd < 0 || !FlushWrites())
        return -1;
    struct stat st;
    return fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// ---------------------------------------------------------------------
// Standard input and output

bool ReadStandardInput(std::string& out, size_t maxBytes) {
    // Makes room for the largest result; the string is later cut to the bytes received. One
    // successful read ends the loop, so fewer than maxBytes can arrive, and the end of input gives
    // an empty string with true.
    out.assign(maxBytes, '\0');
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, out.data(), maxBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        out.resize(size_t(n));
        return true;
    }
}

bool WriteStandardOutput(const char* data, size_t n) {
    // Text still in the stdio buffer has to go out first, or this direct write would overtake it.
    fflush(stdout);
    return WriteAll(STDOUT_FILENO, data, n);
}

bool WriteAll(int fd, const char* data, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        // Zero counts as failure, since the loop might otherwise never end. On false, part of the
        // data may already be written.
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace platform
