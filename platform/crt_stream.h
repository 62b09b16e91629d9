#pragma once
// File streams with the behaviour of the Windows C runtime's stdio, which
// catalogue scripts were written against and whose file bytes they expect.
//
// Modes are read as that runtime reads them: a first letter r, w or a; then
// "+", "b" (binary), "t" (text), "x" (with w only: the file must not exist),
// the hint letters c, n, N, S, R and T (accepted and ignored), "D" (the file
// is deleted when the stream is closed), blanks, and at the end an optional
// ", ccs=ENCODING" with UTF-8, UTF-16LE or UNICODE in any case. A letter
// given twice where the runtime refuses that, or any other text, opens
// nothing.
//
// Text mode is every mode without "b": a CR LF pair in the file reads as one
// LF and every LF written becomes CR LF, so files keep the bytes the Windows
// program writes. A lone CR passes unchanged.
//
// A mode with "ccs=" opens a wide stream: the characters are UTF-16 code
// units, kept in the file as UTF-8 or UTF-16LE (UNICODE is UTF-16LE).
// Opening for writing ("w", or "a" on an empty file) writes the encoding's
// byte-order mark; opening for reading (and "a" on a file with content)
// reads a byte-order mark, which then decides the encoding, else the ccs
// encoding holds. Bytes that are not UTF-8 read as U+FFFD, as do lone
// surrogates written to a UTF-8 file.
//
// Positions (Tell, Seek) count bytes of the file. Reads and writes may
// follow each other without an explicit seek in between. Nothing here
// throws; failures set the error indicator and show in the results, as the
// runtime's calls do.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class StreamEncoding : uint8_t {
    kBytes,   // a narrow stream: wide calls take its bytes as UTF-8
    kUtf8,    // ccs=UTF-8
    kUtf16le, // ccs=UTF-16LE or ccs=UNICODE
};

struct StreamMode {
    bool read = false;
    bool write = false;
    bool append = false;
    bool create = false;
    bool truncate = false;
    bool exclusive = false;
    bool binary = false; // "b": no CR LF translation
    bool text = false;   // "t" was given
    bool deleteOnClose = false;
    bool wide = false; // ", ccs=" was given
    StreamEncoding encoding = StreamEncoding::kBytes;
};

// False for a mode the runtime refuses.
bool ParseStreamMode(std::string_view mode, StreamMode& out);

class CrtStream {
public:
    // What the wide getter answers at the end of the file or on error.
    static constexpr int kWideEnd = 0xFFFF;

    // Opens a file named in the Windows manner (ResolvePath); null when the
    // mode is refused, the path names a folder, or the system refuses.
    static std::unique_ptr<CrtStream> Open(std::string_view path, std::string_view mode);
    ~CrtStream();
    CrtStream(const CrtStream&) = delete;
    CrtStream& operator=(const CrtStream&) = delete;

    // Flushes and closes (deleting the file for "D"); 0 on success, -1 when
    // a pending write failed. Further calls fail.
    int Close();

    bool IsWide() const { return m_mode.wide; }
    StreamEncoding Encoding() const { return m_encoding; }

    // Bytes (text mode translated). Read and Write answer the number of
    // bytes delivered or taken; GetChar answers -1 at the end; PutChar the
    // byte written or -1.
    size_t Read(char* out, size_t n);
    size_t Write(const char* data, size_t n);
    int GetChar();
    int PutChar(int c);
    // Up to maxChars bytes, ending after the first LF; false (out empty)
    // when nothing could be read.
    bool ReadLine(std::string& out, size_t maxChars);

    // UTF-16 code units, the same way.
    size_t ReadWide(char16_t* out, size_t n);
    size_t WriteWide(const char16_t* data, size_t n);
    int GetWideChar(); // kWideEnd at the end
    int PutWideChar(char16_t c);
    bool ReadLineWide(std::u16string& out, size_t maxChars);

    // Four bytes in little-endian order through the byte calls (so text
    // mode translates them as any byte). GetInt32 answers -1 when fewer than
    // four bytes were left; PutInt32 the value, or -1 on error.
    int32_t GetInt32();
    int32_t PutInt32(int32_t value);

    bool Eof() const { return m_eof; }
    bool Error() const { return m_error; }
    void ClearIndicators() { m_eof = m_error = false; }
    // Writes pending output; 0 or -1.
    int Flush();
    // The byte position, -1 on failure.
    int64_t Tell();
    // origin 0 start, 1 current position, 2 end; 0 on success, -1 for an
    // unknown origin or a position before the start. Clears end-of-file.
    int Seek(int64_t offset, int origin);
    // Seek(0, 0) and both indicators cleared.
    void Rewind();
    // The file's length in bytes (pending output included), -1 on failure.
    int64_t Length();

private:
    CrtStream(int fd, const StreamMode& mode, std::string nativePath);
    bool PrepareRead();
    bool PrepareWrite();
    bool Fill();
    int RawGet();
    int RawPeek();
    int GetByte();
    bool PutRaw(char c);
    bool FlushWrites();
    void DropReadAhead();
    int64_t RawPosition() const;
    int GetUnit();
    int DecodeUnit();
    bool PutUnit(char16_t unit);
    bool PutCodePoint(uint32_t c);
    void SetUpWide();

    int m_fd;
    StreamMode m_mode;
    StreamEncoding m_encoding;
    std::string m_nativePath;
    bool m_eof = false;
    bool m_error = false;
    // Read-ahead of raw file bytes and the output not yet written.
    std::unique_ptr<char[]> m_readBuffer;
    size_t m_readPos = 0;
    size_t m_readEnd = 0;
    std::string m_writeBuffer;
    // UTF-16 units decoded ahead (the low half of a pair, the unit read
    // after a CR that did not start CR LF) and the file bytes they took
    // beyond the reader's position.
    std::u16string m_ahead;
    int m_aheadBytes = 0;
    // The high half of a pair waiting for its low half (UTF-8 output).
    char16_t m_pendingHigh = 0;
};

// One read of standard input of at most maxBytes bytes into out; false when
// the read failed (end of input gives true and an empty out).
bool ReadStandardInput(std::string& out, size_t maxBytes);
// Flushes the C library's buffered standard output, then writes all bytes
// to the standard output descriptor; false when a write failed.
bool WriteStandardOutput(const char* data, size_t n);
// Writes all n bytes to the descriptor, again after a partial write or an
// interrupted one; false when a write failed or wrote nothing.
bool WriteAll(int fd, const char* data, size_t n);

} // namespace platform
