// The read and write callbacks of each medium: plain files, gzip files,
// enciphered containers, legacy scrambled files and texts in memory.
//
// None of them throws. After an error or at the end reads and writes
// answer 0; HasError tells an error from the end.
#pragma once

#include "foundation/norq_string.h"
#include "foundation/qv_callbacks.h"

#include <cstdio>
#include <zlib.h>

class QVCryptCompress;
class CCryptedFile;

// A file opened "rb" from a UTF-8 path (owned), or a handle given by the
// caller (not owned: Close leaves it open).
class QVFileReader : public IQVReadCallback {
public:
    explicit QVFileReader(const CNorqString& path);
    explicit QVFileReader(FILE* handle);
    ~QVFileReader() override;
    size_t Read(char* destination, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    FILE* m_file = nullptr;
    bool m_ownsHandle = false;
    bool m_error = false;
};

// A file opened "wb" from a UTF-8 path (owned), or a handle given by the
// caller (not owned).
class QVFileWriter : public IQVWriteCallback {
public:
    explicit QVFileWriter(const CNorqString& path);
    explicit QVFileWriter(FILE* handle);
    ~QVFileWriter() override;
    size_t Write(const char* source, size_t n) override;
    // Closes an owned handle; a failing close sets the error flag.
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    FILE* m_file = nullptr;
    bool m_ownsHandle = false;
    bool m_error = false;
};

// Opens a gzip file from a UTF-8 path with a zlib mode ("rb", "wb", "wb9");
// null when it cannot be opened.
gzFile OpenGzipFileUtf8(const CNorqString& path, const char* mode);

// A gzip file; the reader takes over the handle and closes it.
class QVzFileReader : public IQVReadCallback {
public:
    explicit QVzFileReader(gzFile handle);
    ~QVzFileReader() override;
    size_t Read(char* destination, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    gzFile m_file;
    bool m_error = false;
};

// A gzip file; the writer takes over the handle and closes it. A failed
// write or close sets the error flag.
class QVzFileWriter : public IQVWriteCallback {
public:
    explicit QVzFileWriter(gzFile handle);
    ~QVzFileWriter() override;
    size_t Write(const char* source, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    gzFile m_file;
    bool m_error = false;
};

// A text in memory; the text must outlive the reader.
class QVirrXMLStringReader : public IQVReadCallback {
public:
    explicit QVirrXMLStringReader(const CNorqString& text);
    // Copies up to n bytes; a zero byte in the text and everything behind
    // it within this read come out as zeros.
    size_t Read(char* destination, size_t n) override;
    void Close() override {}
    bool HasError() const override { return false; }

private:
    const char* m_start;
    size_t m_pos = 0;
    size_t m_length;
};

// An enciphered container already opened for reading (not owned); closing
// the reader, or destroying it, closes the container.
class QVirrXMLCryptReader : public IQVReadCallback {
public:
    explicit QVirrXMLCryptReader(QVCryptCompress* crypt) : m_crypt(crypt) {}
    ~QVirrXMLCryptReader() override;
    size_t Read(char* destination, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    QVCryptCompress* m_crypt;
    bool m_error = false;
};

// An enciphered container opened for writing (not owned); Close finishes
// it, and a container that could not be finished sets the error flag.
class QVCryptWriter : public IQVWriteCallback {
public:
    explicit QVCryptWriter(QVCryptCompress* crypt) : m_crypt(crypt) {}
    size_t Write(const char* source, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    QVCryptCompress* m_crypt;
    bool m_error = false;
};

// A legacy scrambled file (owned), read unscrambled.
class QVCryptedFileReader : public IQVReadCallback {
public:
    explicit QVCryptedFileReader(const CNorqString& path);
    ~QVCryptedFileReader() override;
    size_t Read(char* destination, size_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    CCryptedFile* m_file;
    bool m_error = false;
};
