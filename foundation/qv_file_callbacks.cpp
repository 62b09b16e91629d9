/*
 * Puts files, gzip streams, containers and memory text behind the same Read or Write, Close and
 * HasError calls. The plain and gzip classes keep their handle as the state: Close nulls it, later
 * calls find null and answer 0, and the destructor can call Close again without harm. Written data
 * may fail only when it is flushed at closing, so a writer's HasError is conclusive only after
 * Close. The container and scrambled-file classes forward to the object behind them, while the
 * string reader just moves a position over text it does not own.
 */
#include "foundation/qv_file_callbacks.h"

#include "foundation/crypted_file.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/file_utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// ---- Plain files ------------------------------------------------------

QVFileReader::QVFileReader(const CNorqString& path)
    : m_file(OpenFileUtf8(path, "rb")), m_ownsHandle(true), m_error(m_file == nullptr) {}

// m_ownsHandle keeps its default false here, so Close only forgets the handle.
QVFileReader::QVFileReader(FILE* handle) : m_file(handle), m_error(handle == nullptr) {}

QVFileReader::~QVFileReader() {
    Close();
}

size_t QVFileReader::Read(char* destination, size_t n) {
    if (!m_file || !destination || n == 0)
        return 0;
    size_t got = fread(destination, 1, n, m_file);
    // A short count means end or error. ferror has to be asked before Close, which drops the
    // handle. After an error the bytes already fetched are withheld and the answer is 0.
    if (got < n || feof(m_file)) {
        m_error = ferror(m_file) != 0;
        Close();
        m_file = nullptr;
    }
    return m_error ? 0 : got;
}

void QVFileReader::Close() {
    if (m_file && m_ownsHandle)
        fclose(m_file);
    m_file = nullptr;
}

QVFileWriter::QVFileWriter(const CNorqString& path)
    : m_file(OpenFileUtf8(path, "wb")), m_ownsHandle(true), m_error(m_file == nullptr) {}

QVFileWriter::QVFileWriter(FILE* handle) : m_file(handle), m_error(handle == nullptr) {}

QVFileWriter::~QVFileWriter() {
    Close();
}

size_t QVFileWriter::Write(const char* source, size_t n) {
    if (!m_file || !source || n == 0)
        return 0;
    size_t put = fwrite(source, 1, n, m_file);
    if (put < n) {
        m_error = true;
        Close();
    }
    return m_error ? 0 : put;
}

void QVFileWriter::Close() {
    // fclose flushes the buffered bytes, so a full disk may show only here. A borrowed handle is
    // not flushed; that stays with its owner.
    if (m_file && m_ownsHandle && fclose(m_file) != 0)
        m_error = true;
    m_file = nullptr;
}

// ---- Gzip files -------------------------------------------------------

gzFile OpenGzipFileUtf8(const CNorqString& path, const char* mode) {
    bool writing = mode && strchr(mode, 'w');
    FILE* f = OpenFileUtf8(path, writing ? "wb" : "rb");
    if (!f)
        return nullptr;
    // fclose also closes the descriptor of f, so zlib gets a duplicate of its own, which is not
    // inherited across exec.
    int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    fclose(f);
    if (fd < 0)
        return nullptr;
    gzFile gz = gzdopen(fd, mode);
    // gzdopen leaves the descriptor open when it fails, so it is closed here.
    if (!gz)
        close(fd);
    return gz;
}

QVzFileReader::QVzFileReader(gzFile handle) : m_file(handle), m_error(handle == nullptr) {}

QVzFileReader::~QVzFileReader() {
    Close();
}

size_t QVzFileReader::Read(char* destination, size_t n) {
    if (m_error || !m_file || !destination || n == 0)
        return 0;
    // gzread returns its count as an int, so one call asks for at most INT_MAX bytes and a larger
    // request is answered short.
    unsigned ask = unsigned(std::min<size_t>(n, INT_MAX));
    int got = gzread(m_file, destination, ask);
    int zerr = Z_OK;
    gzerror(m_file, &zerr);
    // A stream cut short ends with an error, not as a clean end.
    if (got <= 0 || (zerr != Z_OK && zerr != Z_STREAM_END))
        m_error = true;
    if (got <= 0 || gzeof(m_file))
        Close();
    return got <= 0 ? 0 : size_t(got);
}

void QVzFileReader::Close() {
    if (m_file)
        gzclose(m_file);
    m_file = nullptr;
}

QVzFileWriter::QVzFileWriter(gzFile handle) : m_file(handle), m_error(handle == nullptr) {}

QVzFileWriter::~QVzFileWriter() {
    Close();
}

size_t QVzFileWriter::Write(const char* source, size_t n) {
    if (m_error || !m_file || !source || n == 0)
        return 0;
    size_t done = 0;
    // Large blocks go out in pieces: 3000000000 bytes become 2147483647 and then 852516353. If a
    // piece fails the answer is 0, even though earlier pieces were accepted.
    while (done < n) {
        unsigned ask = unsigned(std::min<size_t>(n - done, INT_MAX));
        int put = gzwrite(m_file, source + done, ask);
        if (put <= 0 || unsigned(put) != ask) {
            m_error = true;
            Close();
            return 0;
        }
        done += ask;
    }
    return n;
}

void QVzFileWriter::Close() {
    if (m_file && gzclose(m_file) != Z_OK)
        m_error = true;
    m_file = nullptr;
}

// ---- Text in memory ---------------------------------------------------

QVirrXMLStringReader::QVirrXMLStringReader(const CNorqString& text)
    : m_start(text.c_str()), m_length(text.size()) {}

size_t QVirrXMLStringReader::Read(char* destination, size_t n) {
    if (!destination)
        return 0;
    // m_pos never passes m_length, so the difference cannot wrap; at the end count is 0. For the
    // text a, b, zero, c, d and n = 4, the read gives a, b, zero, zero and returns 4, and the next
    // read gives d.
    size_t count = std::min(n, m_length - m_pos);
    const char* src = m_start + m_pos;
    const void* zero = memchr(src, 0, count);
    size_t copy = zero ? size_t(static_cast<const char*>(zero) - src) : count;
    memcpy(destination, src, copy);
    memset(destination + copy, 0, count - copy);
    m_pos += count;
    return count;
}

// ---- Enciphered containers --------------------------------------------

QVirrXMLCryptReader::~QVirrXMLCryptReader() {
    Close();
}

size_t QVirrXMLCryptReader::Read(char* destination, size_t n) {
    return m_crypt ? m_crypt->Read(destination, n) : 0;
}

void QVirrXMLCryptReader::Close() {
    if (m_crypt)
        m_crypt->Close();
}

size_t QVCryptWriter::Write(const char* source, size_t n) {
    return m_crypt ? m_crypt->Write(source, n) : 0;
}

// The class has no destructor that closes, so the container is finished only if the caller calls
// this.
void QVCryptWriter::Close() {
    if (m_crypt && !m_crypt->Close())
        m_error = true;
}

// ---- Legacy scrambled files -------------------------------------------

QVCryptedFileReader::QVCryptedFileReader(const CNorqString& path) : m_file(new CCryptedFile(path)) {
    m_error = !m_file->IsOpen();
}

QVCryptedFileReader::~QVCryptedFileReader() {
    Close();
    delete m_file;
}

size_t QVCryptedFileReader::Read(char* destination, size_t n) {
    return m_file->Read(destination, n);
}

void QVCryptedFileReader::Close() {
    m_file->Close();
}
