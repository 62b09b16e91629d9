// The encryption-compression container and the enciphered text forms.
//
// A container file is a small header and a payload: the zlib-compressed
// data, zero-padded to whole 16-byte blocks, each block AES-enciphered on
// its own. Version 1 ("NQCRYPT001") holds one zlib stream of all the data;
// version 2 ("NQCRYPT002") a sequence of chunks of at most 8 MiB, each with
// an 8-byte head, so that large data never has to be held whole.
//
//   offset  size  field (little-endian)
//   0       10    magic
//   10      4     word sum of the plain data (written, never checked)
//   14      4     word sum of the enciphered payload (checked on reading)
//   18      4     padding length (payload length - compressed length)
//   22      4/8   plain size (32-bit in version 1, 64-bit in version 2)
//   26/30   rest  payload
//
// The format carries no chaining mode and no authentication beyond the word
// sum: it keeps stored data and peers readable, it is no protection against
// a determined reader. Every object starts with the process-wide default
// key (SetDefaultKey), which a catalogue can replace with its own.
//
// Failures are answered by results (false, 0, the empty text) and leave a
// code of CryptErr as the last error; nothing is thrown.
#pragma once

#include "foundation/norq_string.h"
#include "foundation/rijndael.h"

#include <cstdint>
#include <cstdio>
#include <vector>
#include <zlib.h>

class IQVWriteCallback;

class QVCryptCompress {
public:
    enum CryptErr : int32_t {
        ErrNone = 0,
        ErrOpen = 1,       // a file could not be opened
        ErrRead = 2,       // short magic, header or payload, or a payload of partial blocks
        ErrWrite = 3,      // fewer bytes written than asked
        ErrChunk = 4,      // zero length, or a version-2 chunk over the limits
        ErrLength = 6,     // a chunk did not decompress to its stated length
        ErrCompress = 7,   // zlib compression failed
        ErrChecksum = 9,   // the payload's word sum does not match the header
        ErrMagic = 16,     // unknown magic, or a version other than 1 or 2
        ErrShortFile = 17, // shorter than the header plus one cipher block
        ErrKey = 18,       // a key of 0 bytes, or one the cipher refused
        ErrAlloc = 19,     // buffers could not be allocated
    };

    static constexpr const char* MagicV1 = "NQCRYPT001";
    static constexpr const char* MagicV2 = "NQCRYPT002";
    static constexpr size_t MagicSize = 10;
    static constexpr size_t HeaderSizeV1 = 26;
    static constexpr size_t HeaderSizeV2 = 30;
    // Version 2 cuts a chunk whenever more than this many bytes are pending.
    static constexpr size_t ChunkThreshold = 0x7FFFFF;
    static constexpr size_t ChunkSize = 0x800000;
    static constexpr size_t PendingReserve = 9227468;
    // Limits of a version-2 chunk head on reading.
    static constexpr uint32_t MaxChunkPlain = 100000000;
    static constexpr uint32_t MaxChunkCompressed = 0x2800000;
    // Limit of the stored length of a compressed text form.
    static constexpr uint32_t MaxTextLength = 0x3FFFFFFF;

    // Version 0 means 1; a version other than 1 or 2 leaves the object
    // unusable (version 0, last error 16).
    explicit QVCryptCompress(int version = 1);
    virtual ~QVCryptCompress();
    QVCryptCompress(const QVCryptCompress&) = delete;
    QVCryptCompress& operator=(const QVCryptCompress&) = delete;

    // The key that new objects start with. The built-in value is the
    // default; a catalogue may set its own. Never logged.
    static bool SetDefaultKey(const char* key, int bits);
    static void ResetDefaultKey();
    static constexpr const char* BuiltInKey = "KorvTelmaBrisune";
    static constexpr int BuiltInKeyBits = 128;

    void SetVersion(int version);
    int GetVersion() const { return m_version; }
    // Key bytes = bits / 8, taken from the text and zero-filled when it is
    // shorter. 0 bytes: error 18. The cipher takes 16, 24 or 32 bytes; any
    // other length leaves the object without a key (its operations fail).
    bool SetKey(const char* key, int bits);
    // The key bytes exactly as given (16, 24 or 32 of them, zero bytes
    // included), for keys that are not texts.
    bool SetKeyBytes(const std::string& key);
    // Back to the key that new objects start with.
    void UseDefaultKey();
    void SetCompressionLevel(int level) { m_level = level; }
    // "ECB" (any case) is the only mode the format carries. "CBC" and "CFB"
    // are refused with a log line, as is any other text.
    bool SetMode(const char* mode);
    int GetMode() const { return m_mode; }
    int32_t GetLastError() const { return m_lastError; }

    // Text forms: format "base64" or "base64url" (any case), hexadecimal for
    // any other or no format. Both give the empty text on failure. The
    // uncompressed form carries no check: any key deciphers it to some
    // bytes, and the text is what comes before the first zero byte.
    // `zeroTail`, when given, tells whether every byte after the text is
    // zero, as the form's own padding is (always true for a compressed text,
    // which its inflate checks); bytes from a wrong key almost never are.
    bool EncryptString(CNorqString& result, const CNorqString& plain, bool compress,
                       const char* format);
    bool DecryptString(CNorqString& result, const CNorqString& encoded, bool compressed,
                       const char* format, bool* zeroTail = nullptr);

    // Writing a container.
    int CreateForWrite(const CNorqString& path);
    size_t Write(const void* bytes, size_t n);
    // Finishes a write or ends a read; true unless a write failed.
    bool Close();
    bool EncryptToFile(const CNorqString& path, const void* bytes, size_t n);
    bool EncryptFile(const CNorqString& sourcePath, const CNorqString& containerPath);

    // Reading a container. OpenForRead answers the file's version, or 0.
    int OpenForRead(const CNorqString& path);
    size_t Read(void* destination, size_t n);
    uint64_t GetPlainSize() const { return m_plainSize; }
    bool DecryptToFile(const CNorqString& path);
    // Everything Read delivers goes to the sink; true when all was written
    // and the container was read to its end without error.
    bool DecryptTo(IQVWriteCallback& sink);
    // A legacy scrambled file or a container, read whole.
    bool ReadFileToString(const CNorqString& path, CNorqString& result);

    // The first ten bytes are one of the magics; with verify the container
    // must also decipher to its end (into a discarding sink).
    bool IsContainerFile(const CNorqString& path, bool verify);
    // The magic test alone, without a key (so without loading the cipher).
    static bool HasContainerMagic(const CNorqString& path);
    // The file's size when bytes 10 and 11 are 0x1A 0x04, else 0.
    static uint64_t IsLegacyScrambledFile(const CNorqString& path);
    // -1: a container read with the default key; 1: a plain text file; 0 on
    // failure.
    static int ReadTextFileMaybeEncrypted(const CNorqString& path, CNorqString& result);

private:
    struct Header {
        uint32_t plainSum = 0;
        uint32_t payloadSum = 0;
        uint32_t padding = 0;
        uint64_t plainSize = 0;
    };

    bool Fail(CryptErr code);
    // Closes what is open and opens path with the mode; null (and the error
    // kept) without a version or when the file does not open.
    FILE* OpenAfresh(const CNorqString& path, const char* mode);
    void ResetHeader();
    size_t HeaderSize(int version) const { return version == 2 ? HeaderSizeV2 : HeaderSizeV1; }
    bool CompressChunk();
    bool FinishWrite();
    void EndRead();
    // Reads the next chunk head (or the whole version-1 stream) into the
    // inflater; false on an invalid chunk.
    bool StartChunk();
    // Keeps the error and ends the delivery of this container; answers 0.
    size_t ReadFailed(CryptErr code);
    bool Encipher(unsigned char* p, size_t n);
    bool Decipher(unsigned char* p, size_t n);

    CRijndael m_cipher;
    int m_version = 1;
    int m_mode = 0;
    int m_level = Z_DEFAULT_COMPRESSION;
    int32_t m_lastError = ErrNone;

    FILE* m_file = nullptr;
    bool m_writing = false;
    int32_t m_writeError = ErrNone;
    Header m_header;
    uint64_t m_plainCount = 0;
    uint64_t m_plainSize = 0;

    // Writing: the pending plain data. Reading: the deciphered stream.
    std::vector<unsigned char> m_pending;
    std::vector<unsigned char> m_stream;
    size_t m_streamLength = 0;
    size_t m_streamPos = 0;
    int m_readVersion = 0;

    // Reading decompresses each chunk straight into the caller's buffer;
    // the inflate state carries a chunk across calls.
    z_stream m_zs{};
    bool m_zsReady = false;
    bool m_inChunk = false;
    bool m_readFailed = false;
    uint64_t m_chunkExpected = 0;
    uint64_t m_chunkProduced = 0;
};
