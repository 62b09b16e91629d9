/*
 * Compresses with zlib and enciphers with a block cipher, giving either short encoded texts or
 * container files of two versions, and reads both back. A container is written by CreateForWrite,
 * Write and Close: compressed chunks go to the file as they fill, and Close reads them back,
 * enciphers them and puts the header in front. OpenForRead loads, checks and deciphers a whole
 * payload, which Read then inflates step by step for DecryptTo and ReadFileToString. Errors are
 * kept in m_lastError. New objects copy a default key that the process shares under a lock.
 */
#include "foundation/qv_crypt_compress.h"

#include "foundation/crypted_file.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/qv_file_callbacks.h"
#include "foundation/text_encodings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

namespace {

// The process-wide default key.
std::mutex g_defaultKeyLock;
// The key and its length are read and changed together under g_defaultKeyLock, so a reader cannot
// pair one key with the length of another.
std::string g_defaultKey = QVCryptCompress::BuiltInKey;
int g_defaultKeyBits = QVCryptCompress::BuiltInKeyBits;

// The sum, wrapping at 2^32, of the first n / 4 little-endian words.
uint32_t WordSum(const unsigned char* p, size_t n) {
    uint32_t sum = 0;
    // Bytes after the last whole word do not count: of 10 bytes the first 8 are summed. Building
    // words from single bytes makes the sum independent of alignment and of the machine's byte
    // order.
    for (size_t i = 0; i + 4 <= n; i += 4)
        sum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
               uint32_t(p[i + 3]) << 24;
    return sum;
}

// Stores the low bytes only and drops what lies above them: 300 in 4 bytes becomes 2C 01 00 00.
void PutLe(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Reserves up to this much ahead of data whose size comes from outside;
// the rest grows as the data really arrives.
constexpr size_t ReserveCap = 64u << 20;

// Decompresses a whole zlib stream that must give exactly `expected` bytes.
// Memory grows with the output, never past expected.
enum class InflateResult { Ok, BadData, NoMemory };

InflateResult InflateExact(const unsigned char* in, size_t inLength, size_t expected,
                           std::string& out) {
    out.clear();
    // The zeroed structure matters: inflateInit reads its allocator fields, and null there selects
    // zlib's own allocation.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return InflateResult::NoMemory;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(inLength, UINT32_MAX));
    int rc = Z_OK;
    try {
        out.resize(std::min(expected, ReserveCap));
        size_t produced = 0;
        while (rc == Z_OK) {
            if (produced == out.size()) {
                if (out.size() == expected) {
                    // Full: the stream must end without further output.
                    unsigned char extra;
                    zs.next_out = &extra;
                    zs.avail_out = 1;
                    rc = inflate(&zs, Z_FINISH);
                    // The one spare byte was filled, so the stream holds more than the expected
                    // size.
                    if (zs.avail_out == 0)
                        rc = Z_DATA_ERROR;
                    break;
                }
                // Doubles, but stops at the expected size: for 100 MB the buffer goes from 64 MB
                // straight to 100 MB.
                out.resize(std::min(expected, out.size() * 2));
            }
            size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
            zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
            zs.avail_out = static_cast<uInt>(room);
            // The loop ends with Z_STREAM_END at the end of the stream, so zero bytes that pad the
            // last cipher block are not looked at. When the input runs out first, inflate can make
            // no progress and its error ends the loop.
            rc = inflate(&zs, Z_NO_FLUSH);
            produced += room - zs.avail_out;
        }
        out.resize(produced);
    } catch (const std::bad_alloc&) {
        rc = Z_MEM_ERROR;
    }
    // Stands after the try block so that zlib's memory is also released when a resize has failed.
    inflateEnd(&zs);
    if (rc == Z_MEM_ERROR)
        return InflateResult::NoMemory;
    // Both tests are needed: a stream that ends properly but early leaves out shorter than
    // expected.
    return rc == Z_STREAM_END && out.size() == expected ? InflateResult::Ok
                                                        : InflateResult::BadData;
}

// The format rule of the text forms.
enum class TextFormat { Hex, Base64, Base64Url };

// Letter case is ignored, and null or an unknown name means hexadecimal.
TextFormat ParseFormat(const char* format) {
    if (format && strcasecmp(format, "base64") == 0)
        return TextFormat::Base64;
    if (format && strcasecmp(format, "base64url") == 0)
        return TextFormat::Base64Url;
    return TextFormat::Hex;
}

void EncodeText(const unsigned char* p, size_t n, TextFormat format, CNorqString& out) {
    out.clear();
    switch (format) {
    case TextFormat::Base64:
        Base64Encode(p, n, out, static_cast<int>(std::min<size_t>(2 * n, INT32_MAX)), false);
        break;
    case TextFormat::Base64Url:
        Base64Encode(p, n, out, 0, true);
        break;
    case TextFormat::Hex:
        BytesToHex(p, n, out);
        break;
    }
}

bool DecodeText(const CNorqString& text, TextFormat format, QVMemBuffer<char>& out) {
    switch (format) {
    case TextFormat::Base64:
        return Base64Decode(text, out, false);
    case TextFormat::Base64Url:
        return Base64Decode(text, out, true);
    case TextFormat::Hex:
        break;
    }
    return HexToBytes(text, out);
}

// A sink that keeps nothing: verifying a container deciphers into it.
class DiscardSink : public IQVWriteCallback {
public:
    // Reports the full count, because DecryptTo takes anything less as a write error.
    size_t Write(const char* source, size_t n) override { return source ? n : 0; }
    void Close() override {}
    bool HasError() const override { return false; }
};

bool ReadExactly(FILE* f, void* p, size_t n) {
    return n == 0 || fread(p, 1, n, f) == n;
}
bool WriteExactly(FILE* f, const void* p, size_t n) {
    return n == 0 || fwrite(p, 1, n, f) == n;
}

// The file's first ten bytes are one of the two magics.
bool FileHasContainerMagic(const CNorqString& path) {
    FILE* f = OpenFileUtf8(path, "rb");
    if (!f)
        return false;
    char magic[QVCryptCompress::MagicSize];
    // A file of fewer than ten bytes fails the read and so is no container.
    bool found = ReadExactly(f, magic, sizeof magic) &&
                 (memcmp(magic, QVCryptCompress::MagicV2, sizeof magic) == 0 ||
                  memcmp(magic, QVCryptCompress::MagicV1, sizeof magic) == 0);
    fclose(f);
    return found;
}

} // namespace

QVCryptCompress::QVCryptCompress(int version) {
    if (version == 0)
        version = 1;
    if (version == 1 || version == 2) {
        m_version = version;
    } else {
        // Version 0 marks an object that cannot open files: OpenAfresh refuses it until SetVersion
        // gives it a valid version.
        m_version = 0;
        m_lastError = ErrMagic;
    }
    // Setting the key may put ErrKey into m_lastError, so the version error is saved and restored
    // around it.
    int32_t versionError = m_lastError;
    UseDefaultKey();
    if (versionError != ErrNone)
        m_lastError = versionError;
    ResetHeader();
}

void QVCryptCompress::UseDefaultKey() {
    std::string key;
    int bits;
    {
        // Only the copying happens under the lock; the key setup, which may write to the log, runs
        // after it is released. Since the object keeps its own key, a later SetDefaultKey does not
        // affect it.
        std::lock_guard<std::mutex> lock(g_defaultKeyLock);
        key = g_defaultKey;
        bits = g_defaultKeyBits;
    }
    SetKey(key.c_str(), bits);
}

// Takes the key as raw bytes, zeros included, whereas SetKey stops at the first zero. The size
// must be exactly 16, 24 or 32.
bool QVCryptCompress::SetKeyBytes(const std::string& key) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        return Fail(ErrKey);
    if (!m_cipher.MakeKey(reinterpret_cast<const unsigned char*>(key.data()), key.size()))
        return Fail(ErrKey);
    return true;
}

QVCryptCompress::~QVCryptCompress() {
    // Finishes a container still being written. The result is lost here, so a caller who needs it
    // has to call Close first.
    Close();
    // m_zs is set up by the first StartChunk and kept from file to file, so it is released here
    // and not in Close.
    if (m_zsReady)
        inflateEnd(&m_zs);
}

bool QVCryptCompress::SetDefaultKey(const char* key, int bits) {
    int bytes = bits / 8;
    if (!key || (bytes != 16 && bytes != 24 && bytes != 32))
        return false;
    std::lock_guard<std::mutex> lock(g_defaultKeyLock);
    // The text may be shorter than the key length; SetKey fills the rest with zeros when an object
    // takes it over.
    g_defaultKey.assign(key, strnlen(key, size_t(bytes)));
    g_defaultKeyBits = bits;
    return true;
}

void QVCryptCompress::ResetDefaultKey() {
    std::lock_guard<std::mutex> lock(g_defaultKeyLock);
    g_defaultKey = BuiltInKey;
    g_defaultKeyBits = BuiltInKeyBits;
}

// Returns false so that a caller can record the error and leave in one statement.
bool QVCryptCompress::Fail(CryptErr code) {
    m_lastError = code;
    return false;
}

// Other values are ignored and the present version stays, unlike in the constructor.
void QVCryptCompress::SetVersion(int version) {
    if (version == 1 || version == 2)
        m_version = version;
}

bool QVCryptCompress::SetKey(const char* key, int bits) {
    // Fewer than 8 bits give no whole byte and end in ErrKey.
    size_t bytes = bits > 0 ? size_t(bits) / 8 : 0;
    if (bytes == 0) {
        m_cipher.MakeKey(nullptr, 0);
        return Fail(ErrKey);
    }
    // The key text is cut or filled with zeros to the exact length: with 128 bits, a text of 5
    // characters gives those 5 bytes and 11 zeros.
    std::vector<unsigned char> material(bytes, 0);
    if (key)
        memcpy(material.data(), key, strnlen(key, bytes));
    bool ok = m_cipher.MakeKey(material.data(), bytes);
    std::fill(material.begin(), material.end(), 0);
    if (!ok) {
        LogPrintf(GetLogFile(), "[QVCryptCompress: %s (%zu bytes)]\n", m_cipher.GetLastError(),
                  bytes);
        return Fail(ErrKey);
    }
    return true;
}

// Only ECB is accepted. CBC and CFB are refused with a log line, any other name without one;
// m_lastError stays as it was.
bool QVCryptCompress::SetMode(const char* mode) {
    if (mode && strcasecmp(mode, "ECB") == 0) {
        m_mode = 0;
        return true;
    }
    if (mode && (strcasecmp(mode, "CBC") == 0 || strcasecmp(mode, "CFB") == 0)) {
        LogPrintf(GetLogFile(),
                  "[QVCryptCompress: mode %s refused: the format enciphers each block on its "
                  "own (ECB)]\n",
                  mode);
    }
    return false;
}

// Works in place and needs whole blocks, so EncryptString and FinishWrite round their buffers up
// to 16 bytes beforehand.
bool QVCryptCompress::Encipher(unsigned char* p, size_t n) {
    if (m_cipher.EncryptBlocks(p, p, n))
        return true;
    LogPrintf(GetLogFile(), "[QVCryptCompress: %s]\n", m_cipher.GetLastError());
    return Fail(ErrKey);
}

bool QVCryptCompress::Decipher(unsigned char* p, size_t n) {
    if (m_cipher.DecryptBlocks(p, p, n))
        return true;
    LogPrintf(GetLogFile(), "[QVCryptCompress: %s]\n", m_cipher.GetLastError());
    return Fail(ErrKey);
}

// ---- Text forms -------------------------------------------------------

bool QVCryptCompress::EncryptString(CNorqString& result, const CNorqString& plain, bool compress,
                                    const char* format) {
    result.clear();
    m_lastError = ErrNone;
    // An empty text gives false while m_lastError stays ErrNone, which tells this case from a real
    // failure.
    if (plain.empty())
        return false;
    std::vector<unsigned char> data;
    size_t prefix = 0;
    try {
        if (compress) {
            if (plain.size() > MaxTextLength)
                return Fail(ErrCompress);
            uLongf bound = compressBound(plain.size());
            // The plain length goes in front in 4 bytes and stays unenciphered, so DecryptString
            // can check it before doing any other work.
            prefix = 4;
            data.resize(prefix + bound + CRijndael::BlockSize);
            PutLe(data.data(), plain.size(), 4);
            if (compress2(data.data() + prefix, &bound,
                          reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                          m_level) != Z_OK)
                return Fail(ErrCompress);
            // compress2 has replaced the upper bound by the real compressed length.
            data.resize(prefix + bound);
        } else {
            data.assign(plain.begin(), plain.end());
        }
        size_t body = data.size() - prefix;
        // Only the body is rounded up to whole blocks, not the prefix: 20 bytes become 32, of
        // which 12 are zeros, and 16 stay 16.
        data.resize(prefix + (body + 15) / 16 * 16, 0);
    } catch (const std::bad_alloc&) {
        return Fail(ErrAlloc);
    }
    if (!Encipher(data.data() + prefix, data.size() - prefix))
        return false;
    EncodeText(data.data(), data.size(), ParseFormat(format), result);
    return !result.empty();
}

bool QVCryptCompress::DecryptString(CNorqString& result, const CNorqString& encoded,
                                    bool compressed, const char* format, bool* zeroTail) {
    result.clear();
    if (zeroTail)
        *zeroTail = false;
    m_lastError = ErrNone;
    QVMemBuffer<char> decoded;
    if (!DecodeText(encoded, ParseFormat(format), decoded) || decoded.GetLength() == 0)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.Data());
    size_t n = decoded.GetLength();
    size_t prefix = 0;
    uint32_t stored = 0;
    if (compressed) {
        // Also makes sure that the four length bytes read next are there.
        if (n < 16)
            return false;
        stored = uint32_t(GetLe(bytes, 4));
        // This length decides how much memory InflateExact may use, so it is limited before
        // anything is allocated for it.
        if (stored == 0 || stored > MaxTextLength)
            return false;
        prefix = 4;
    }
    std::vector<unsigned char> data;
    try {
        size_t body = n - prefix;
        // Input that does not end on a block boundary is filled with zeros, since the cipher takes
        // whole blocks only.
        data.assign((body + 15) / 16 * 16, 0);
        memcpy(data.data(), bytes + prefix, body);
    } catch (const std::bad_alloc&) {
        return Fail(ErrAlloc);
    }
    if (!Decipher(data.data(), data.size()))
        return false;
    if (!compressed) {
        // The plain form stores no length, so the text ends at the first zero byte or, when it
        // fills its last block, at the end of the data.
        size_t len = strnlen(reinterpret_cast<const char*>(data.data()), data.size());
        result.assign(reinterpret_cast<const char*>(data.data()), len);
        // Zero padding leaves nothing but zeros after the text. Other bytes there tell the caller
        // that the data was not such a padded text.
        if (zeroTail)
            *zeroTail = std::all_of(data.begin() + static_cast<ptrdiff_t>(len), data.end(),
                                    [](unsigned char b) { return b == 0; });
        return !result.empty();
    }
    std::string text;
    InflateResult inflated = InflateExact(data.data(), data.size(), stored, text);
    // Only lack of memory sets an error code; damaged data gives false with ErrNone.
    if (inflated != InflateResult::Ok)
        return inflated == InflateResult::NoMemory ? Fail(ErrAlloc) : false;
    // A text with a zero byte inside is refused, so a compressed result has no such byte.
    if (memchr(text.data(), 0, text.size()))
        return false;
    result = std::move(text);
    if (zeroTail)
        *zeroTail = true;
    return true;
}

// ---- Writing ----------------------------------------------------------

void QVCryptCompress::ResetHeader() {
    m_header = Header{};
    // Belongs to the header: FinishWrite stores this count as the plain size.
    m_plainCount = 0;
}

FILE* QVCryptCompress::OpenAfresh(const CNorqString& path, const char* mode) {
    // Closing first completes a container that is still being written. An error from that gives
    // way to the ErrNone set next, so call Close yourself when the result matters.
    Close();
    m_lastError = ErrNone;
    if (m_version == 0) {
        Fail(ErrMagic);
        return nullptr;
    }
    FILE* f = OpenFileUtf8(path, mode);
    if (!f)
        Fail(ErrOpen);
    return f;
}

int QVCryptCompress::CreateForWrite(const CNorqString& path) {
    // The file is opened for reading as well, because FinishWrite reads the chunks back. They
    // start at offset 0, with no room left for the header.
    m_file = OpenAfresh(path, "wb+");
    if (!m_file)
        return 0;
    ResetHeader();
    m_writeError = ErrNone;
    m_writing = true;
    try {
        m_pending.clear();
        m_pending.reserve(PendingReserve);
    } catch (const std::bad_alloc&) {
        // The pending data grows as it comes.
    }
    return m_version;
}

size_t QVCryptCompress::Write(const void* bytes, size_t n) {
    if (!bytes || n == 0 || !m_writing || !m_file || m_version == 0)
        return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    try {
        if (m_version == 1) {
            // Version 1 gathers all data in m_pending and compresses it as one stream on Close, so
            // the limit applies to the total.
            if (m_pending.size() + n > UINT32_MAX) {
                // The plain size field of version 1 has 32 bits.
                m_writeError = ErrWrite;
                Fail(ErrWrite);
                return 0;
            }
            // Grows about a tenth beyond the need, so that many small writes do not each copy the
            // data: capacity 1000000 and 100000 new bytes give 1210000.
            if (m_pending.size() + n > m_pending.capacity())
                m_pending.reserve((n + m_pending.capacity()) / 10 * 11);
            m_pending.insert(m_pending.end(), p, p + n);
            return n;
        }
        // Version 2: no chunk grows past ChunkSize, however large the write.
        size_t left = n;
        while (left > 0) {
            // ChunkThreshold must stay below ChunkSize. Otherwise a full buffer would not be
            // emptied, take would be 0 and the loop would not end.
            size_t take = std::min(left, ChunkSize - m_pending.size());
            m_pending.insert(m_pending.end(), p, p + take);
            p += take;
            left -= take;
            // A failed chunk does not show in the returned count. The first error is kept in
            // m_writeError, and Close reports it.
            if (m_pending.size() > ChunkThreshold && !CompressChunk() && m_writeError == ErrNone)
                m_writeError = m_lastError;
        }
    } catch (const std::bad_alloc&) {
        m_writeError = ErrAlloc;
        Fail(ErrAlloc);
        return 0;
    }
    return n;
}

bool QVCryptCompress::CompressChunk() {
    if (m_pending.empty())
        return true;
    // In version 2 each chunk starts with its plain and its compressed length, 4 bytes each; the
    // single stream of version 1 needs neither.
    const size_t head = m_version == 2 ? 8 : 0;
    const size_t length = m_pending.size();
    std::vector<unsigned char> out;
    uLongf compressed = compressBound(length);
    try {
        out.resize(compressed + head);
    } catch (const std::bad_alloc&) {
        m_pending.clear();
        return Fail(ErrAlloc);
    }
    m_plainCount += length;
    // Sums each chunk from its own first byte, so the total depends on where the chunks are
    // divided.
    m_header.plainSum += WordSum(m_pending.data(), length);
    int rc = compress2(out.data() + head, &compressed, m_pending.data(), length, m_level);
    // Cleared before the result is checked, so a chunk that failed is not compressed again by the
    // next call.
    m_pending.clear();
    if (rc != Z_OK)
        return Fail(ErrCompress);
    if (head) {
        PutLe(out.data(), length, 4);
        PutLe(out.data() + 4, compressed, 4);
    }
    size_t total = head + compressed;
    if (!WriteExactly(m_file, out.data(), total))
        return Fail(ErrWrite);
    return true;
}

bool QVCryptCompress::FinishWrite() {
    if (!CompressChunk())
        return false;
    // An earlier error stops here, before the header is written.
    if (m_writeError != ErrNone)
        return Fail(CryptErr(m_writeError));
    // All writing so far was sequential, so the position is the length of the chunks. The seek
    // back is also what C requires between writing and reading the same stream.
    off_t length = ftello(m_file);
    if (length < 0 || fseeko(m_file, 0, SEEK_SET) != 0)
        return Fail(ErrRead);
    std::vector<unsigned char> payload;
    try {
        // Rounds up to whole blocks: 100 bytes become 112, and the header records a padding of 12.
        payload.resize((size_t(length) + 15) / 16 * 16, 0);
    } catch (const std::bad_alloc&) {
        return Fail(ErrAlloc);
    }
    if (!ReadExactly(m_file, payload.data(), size_t(length)))
        return Fail(ErrRead);
    if (fseeko(m_file, 0, SEEK_SET) != 0)
        return Fail(ErrRead);
    if (!Encipher(payload.data(), payload.size()))
        return false;
    m_header.plainSize = m_plainCount;
    // Taken over the enciphered bytes, so OpenForRead can check it before it deciphers anything.
    m_header.payloadSum = WordSum(payload.data(), payload.size());
    m_header.padding = uint32_t(payload.size() - size_t(length));

    unsigned char header[HeaderSizeV2];
    memcpy(header, m_version == 2 ? MagicV2 : MagicV1, MagicSize);
    // The fields follow the 10 magic bytes without gaps. The plain size at offset 22 takes 8 bytes
    // in version 2 and 4 in version 1, so the header ends at 30 or 26.
    PutLe(header + 10, m_header.plainSum, 4);
    PutLe(header + 14, m_header.payloadSum, 4);
    PutLe(header + 18, m_header.padding, 4);
    PutLe(header + 22, m_header.plainSize, m_version == 2 ? 8 : 4);
    size_t headerSize = HeaderSize(m_version);
    // Header and payload overwrite the chunks from offset 0. Together they are longer than what
    // was there, so no old bytes remain behind them.
    if (!WriteExactly(m_file, header, headerSize) ||
        !WriteExactly(m_file, payload.data(), payload.size()) || fflush(m_file) != 0)
        return Fail(ErrWrite);
    return true;
}

bool QVCryptCompress::Close() {
    bool ok = true;
    if (m_writing && m_file)
        ok = FinishWrite();
    if (m_file) {
        // fclose may still write buffered data, so its failure counts for a container being
        // written, unless an error is already recorded.
        if (fclose(m_file) != 0 && m_writing && ok)
            ok = Fail(ErrWrite);
        m_file = nullptr;
    }
    m_writing = false;
    m_writeError = ErrNone;
    ResetHeader();
    // Swapping with an empty vector gives the memory back, which clear would not do. m_lastError
    // is left alone, so the error can still be read after Close.
    std::vector<unsigned char>().swap(m_pending);
    EndRead();
    return ok;
}

bool QVCryptCompress::EncryptToFile(const CNorqString& path, const void* bytes, size_t n) {
    if (!CreateForWrite(path))
        return false;
    bool ok = true;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t done = 0; p && done < n;) {
        size_t step = std::min(n - done, ChunkSize);
        if (Write(p + done, step) != step)
            ok = false;
        done += step;
    }
    // Close stands first so that it runs even after a failed write.
    return Close() && ok;
}

bool QVCryptCompress::EncryptFile(const CNorqString& sourcePath, const CNorqString& containerPath) {
    // The source is opened before the container, so a missing source does not empty an existing
    // container file.
    FILE* in = OpenFileUtf8(sourcePath, "rb");
    if (!in)
        return Fail(ErrOpen);
    if (!CreateForWrite(containerPath)) {
        fclose(in);
        return false;
    }
    bool ok = true;
    try {
        std::vector<unsigned char> block(ChunkSize);
        size_t got;
        while ((got = fread(block.data(), 1, block.size(), in)) > 0)
            if (Write(block.data(), got) != got)
                ok = false;
        if (ferror(in))
            ok = Fail(ErrRead);
    } catch (const std::bad_alloc&) {
        ok = Fail(ErrAlloc);
    }
    fclose(in);
    return Close() && ok;
}

// ---- Reading ----------------------------------------------------------

void QVCryptCompress::EndRead() {
    std::vector<unsigned char>().swap(m_stream);
    m_streamLength = m_streamPos = 0;
    m_plainSize = 0;
    m_readVersion = 0;
    m_inChunk = false;
    m_readFailed = false;
    m_chunkExpected = m_chunkProduced = 0;
}

size_t QVCryptCompress::ReadFailed(CryptErr code) {
    Fail(code);
    // Stays set until EndRead, so every further Read gives 0. Bytes already inflated in the
    // failing call are not reported either.
    m_readFailed = true;
    m_inChunk = false;
    return 0;
}

int QVCryptCompress::OpenForRead(const CNorqString& path) {
    FILE* f = OpenAfresh(path, "rb");
    if (!f)
        return 0;
    // For use while f is open. The code is recorded last, after the file is closed and the reading
    // state cleared.
    auto fail = [&](CryptErr code) {
        fclose(f);
        EndRead();
        Fail(code);
        return 0;
    };
    if (fseeko(f, 0, SEEK_END) != 0)
        return fail(ErrRead);
    off_t fileSize = ftello(f);
    if (fileSize < 0 || fseeko(f, 0, SEEK_SET) != 0)
        return fail(ErrRead);

    unsigned char header[HeaderSizeV2];
    if (!ReadExactly(f, header, MagicSize))
        return fail(ErrRead);
    int version;
    if (memcmp(header, MagicV1, MagicSize) == 0)
        version = 1;
    else if (memcmp(header, MagicV2, MagicSize) == 0)
        version = 2;
    else
        return fail(ErrMagic);
    const size_t headerSize = HeaderSize(version);
    // At least one cipher block must follow the header: 26 + 16 = 42 bytes for version 1, 30 + 16
    // = 46 for version 2.
    if (uint64_t(fileSize) < headerSize + CRijndael::BlockSize)
        return fail(ErrShortFile);
    if (!ReadExactly(f, header + MagicSize, headerSize - MagicSize))
        return fail(ErrRead);
    Header h;
    h.plainSum = uint32_t(GetLe(header + 10, 4));
    h.payloadSum = uint32_t(GetLe(header + 14, 4));
    h.padding = uint32_t(GetLe(header + 18, 4));
    h.plainSize = GetLe(header + 22, version == 2 ? 8 : 4);

    uint64_t n = uint64_t(fileSize) - headerSize;
    // The cipher only deciphers whole blocks, and the padding is below one.
    if (n % CRijndael::BlockSize != 0 || h.padding >= CRijndael::BlockSize)
        return fail(ErrRead);
    if (n > SIZE_MAX)
        return fail(ErrAlloc);
    try {
        m_stream.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return fail(ErrAlloc);
    }
    if (!ReadExactly(f, m_stream.data(), size_t(n)))
        return fail(ErrRead);
    fclose(f);
    // The file is closed by now, so the fail helper, which would close it again, can no longer be
    // used.
    if (WordSum(m_stream.data(), size_t(n)) != h.payloadSum) {
        EndRead();
        Fail(ErrChecksum);
        return 0;
    }
    if (!Decipher(m_stream.data(), size_t(n))) {
        EndRead();
        return 0;
    }
    // The reading state is filled in only after every check has passed; a nonzero m_readVersion is
    // what lets Read and DecryptTo work.
    m_header = h;
    m_plainSize = h.plainSize;
    // Leaves out the padding: 112 payload bytes with a padding of 12 give a stream of 100.
    m_streamLength = size_t(n) - h.padding;
    m_streamPos = 0;
    m_readVersion = version;
    return version;
}

bool QVCryptCompress::StartChunk() {
    uint64_t plain, compressed;
    if (m_readVersion == 1) {
        // Version 1 has a single chunk: everything in the stream, with the plain size taken from
        // the header.
        plain = m_plainSize;
        compressed = m_streamLength - m_streamPos;
    } else {
        if (m_streamLength - m_streamPos < 8)
            return Fail(ErrChunk);
        plain = GetLe(&m_stream[m_streamPos], 4);
        compressed = GetLe(&m_stream[m_streamPos + 4], 4);
        // The lengths come from the file, so they are limited here and then compared with the
        // bytes that are left.
        if (plain > MaxChunkPlain || compressed > MaxChunkCompressed)
            return Fail(ErrChunk);
        m_streamPos += 8;
    }
    if (plain == 0 || compressed == 0 || compressed > m_streamLength - m_streamPos)
        return Fail(ErrChunk);
    if (!m_zsReady) {
        if (inflateInit(&m_zs) != Z_OK)
            return Fail(ErrAlloc);
        m_zsReady = true;
    } else if (inflateReset(&m_zs) != Z_OK) {
        return Fail(ErrLength);
    }
    m_zs.next_in = &m_stream[m_streamPos];
    m_zs.avail_in = uInt(compressed);
    // Moves past the chunk at once, although zlib still reads from it through next_in. m_stream
    // must therefore not be resized while a chunk is open.
    m_streamPos += size_t(compressed);
    m_chunkExpected = plain;
    m_chunkProduced = 0;
    m_inChunk = true;
    return true;
}

size_t QVCryptCompress::Read(void* destination, size_t n) {
    if (!destination || m_readVersion == 0 || m_readFailed)
        return 0;
    // Limits one call to the plain size in the header, whatever the caller asks for.
    n = size_t(std::min<uint64_t>(n, m_plainSize));
    auto* out = static_cast<unsigned char*>(destination);
    size_t delivered = 0;
    while (delivered < n) {
        if (!m_inChunk) {
            if (m_streamPos >= m_streamLength)
                break;
            if (!StartChunk())
                return ReadFailed(CryptErr(m_lastError));
        }
        uint64_t left = m_chunkExpected - m_chunkProduced;
        // As delivered is below n here, room is 0 only when the chunk has given all its bytes. If
        // a caller stops exactly at that point, the check for the stream's end comes with the next
        // Read.
        size_t room = size_t(std::min<uint64_t>({n - delivered, left, UINT32_MAX}));
        int rc;
        if (room == 0) {
            // The stated length is reached: the stream must end here.
            unsigned char extra;
            m_zs.next_out = &extra;
            m_zs.avail_out = 1;
            rc = inflate(&m_zs, Z_FINISH);
            if (m_zs.avail_out == 0 || rc != Z_STREAM_END)
                return ReadFailed(ErrLength);
        } else {
            m_zs.next_out = out + delivered;
            m_zs.avail_out = uInt(room);
            rc = inflate(&m_zs, Z_NO_FLUSH);
            size_t got = room - m_zs.avail_out;
            delivered += got;
            m_chunkProduced += got;
            if (rc == Z_OK && got == 0 && m_zs.avail_in == 0)
                rc = Z_BUF_ERROR; // the chunk's input ended inside its stream
            if (rc != Z_OK && rc != Z_STREAM_END)
                return ReadFailed(ErrLength);
            // The stream ended before the length stated for the chunk was reached.
            if (rc == Z_STREAM_END && m_chunkProduced != m_chunkExpected)
                return ReadFailed(ErrLength);
        }
        if (rc == Z_STREAM_END)
            m_inChunk = false;
    }
    return delivered;
}

bool QVCryptCompress::DecryptTo(IQVWriteCallback& sink) {
    if (m_readVersion == 0)
        return false;
    std::vector<unsigned char> block;
    try {
        block.resize(ChunkSize);
    } catch (const std::bad_alloc&) {
        return Fail(ErrAlloc);
    }
    bool ok = true;
    size_t got;
    while ((got = Read(block.data(), block.size())) > 0) {
        if (sink.Write(reinterpret_cast<const char*>(block.data()), got) != got) {
            ok = Fail(ErrWrite);
            break;
        }
    }
    // Read gives 0 both at the end and after an error; m_readFailed tells them apart.
    return ok && !m_readFailed;
}

bool QVCryptCompress::DecryptToFile(const CNorqString& path) {
    QVFileWriter writer(path);
    if (writer.HasError())
        return Fail(ErrOpen);
    bool ok = DecryptTo(writer);
    writer.Close();
    // The writer is asked again after Close, since an error may show only then.
    return ok && !writer.HasError();
}

bool QVCryptCompress::ReadFileToString(const CNorqString& path, CNorqString& result) {
    result.clear();
    // The file size doubles as the answer: 0 means that the file is not of the older scrambled
    // kind.
    uint64_t legacySize = IsLegacyScrambledFile(path);
    if (legacySize > 0) {
        CCryptedFile file(path);
        if (!file.IsOpen())
            return Fail(ErrOpen);
        // The scrambled content is never more than 128 times the file.
        uint64_t cap = 128 * legacySize;
        std::string text;
        try {
            char block[65536];
            size_t got;
            while (text.size() < cap &&
                   (got = file.Read(
                        block, size_t(std::min<uint64_t>(sizeof block, cap - text.size())))) > 0)
                text.append(block, got);
        } catch (const std::bad_alloc&) {
            return Fail(ErrAlloc);
        }
        if (text.empty())
            return false;
        result = std::move(text);
        return true;
    }
    if (!OpenForRead(path))
        return false;
    std::string text;
    bool ok = true;
    try {
        text.reserve(size_t(std::min<uint64_t>(m_plainSize, ReserveCap)));
        std::vector<char> block(size_t(std::min<uint64_t>(m_plainSize, 1u << 20)));
        // Read may deliver less than asked, so the loop goes by the text gathered so far and stops
        // when nothing more comes.
        while (text.size() < m_plainSize) {
            size_t want = size_t(std::min<uint64_t>(block.size(), m_plainSize - text.size()));
            size_t got = Read(block.data(), want);
            if (got == 0)
                break;
            text.append(block.data(), got);
        }
    } catch (const std::bad_alloc&) {
        ok = Fail(ErrAlloc);
    }
    // The text must have exactly the length in the header. This is tested before Close, which
    // resets m_plainSize and m_readFailed.
    ok = ok && text.size() == m_plainSize && !m_readFailed;
    Close();
    if (ok)
        result = std::move(text);
    return ok;
}

bool QVCryptCompress::IsContainerFile(const CNorqString& path, bool verify) {
    bool isContainer = FileHasContainerMagic(path);
    if (!isContainer || !verify)
        return isContainer;
    // Verifying uses this object's own reading state, so anything it had open is closed first.
    // Whatever kept the file from opening is reported as ErrOpen.
    if (!OpenForRead(path)) {
        m_lastError = ErrOpen;
        return false;
    }
    DiscardSink sink;
    bool ok = DecryptTo(sink);
    Close();
    return ok;
}

bool QVCryptCompress::HasContainerMagic(const CNorqString& path) {
    return FileHasContainerMagic(path);
}

uint64_t QVCryptCompress::IsLegacyScrambledFile(const CNorqString& path) {
    FILE* f = OpenFileUtf8(path, "rb");
    if (!f)
        return 0;
    unsigned char sig[2];
    uint64_t size = 0;
    // The signature stands in bytes 10 and 11. Seeking past the end of a shorter file succeeds,
    // but the read after it then fails.
    if (fseeko(f, 10, SEEK_SET) == 0 && ReadExactly(f, sig, 2) &&
        sig[0] == CCryptedFile::SignatureByte0 && sig[1] == CCryptedFile::SignatureByte1 &&
        fseeko(f, 0, SEEK_END) == 0) {
        off_t end = ftello(f);
        size = end > 0 ? uint64_t(end) : 0;
    }
    fclose(f);
    return size;
}

// Answers -1 for a container that was deciphered, 1 for a file read as plain text and 0 for a
// failure. The local object brings the default key with it.
int QVCryptCompress::ReadTextFileMaybeEncrypted(const CNorqString& path, CNorqString& result) {
    result.clear();
    bool isContainer = HasContainerMagic(path);
    if (isContainer) {
        QVCryptCompress crypt;
        return crypt.ReadFileToString(path, result) ? -1 : 0;
    }
    return ::ReadFileToString(path, result) ? 1 : 0;
}
