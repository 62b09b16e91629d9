// Gzip streams of the HTTP client plug-in: one stream compressor over zlib
// that pulls bytes from a read callback and pushes its output into a write
// callback, with the two sources (memory, C file) and the two targets
// (memory, C file) that request and response bodies use.
//
// Errors are sticky: once a callback failed, every later read or write
// answers 0 and HasError stays true, so the compressor's result is false.
#ifndef VARNEL_WEBLINK_GZIP_STREAM_H
#define VARNEL_WEBLINK_GZIP_STREAM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <typeinfo>

namespace QVB_PLUGIN {

// A byte buffer: its size is the length, its capacity the room reserved.
using QVMemBuffer = std::string;

// Makes room for n bytes (growing at least twice over). Room of many
// megabytes is asked for in huge pages where the system allows it: a large
// body then costs a few page faults rather than one per 4 KiB.
void ReserveBytes(QVMemBuffer& buffer, size_t n);
// The most room taken ahead on a length the peer announced: an answer that
// promises more than it sends must not claim the memory.
constexpr size_t kMaxAnnouncedReserve = size_t(256) << 20;

class IQVReadCallback {
public:
    virtual ~IQVReadCallback() = default;
    // Sets the buffer's length to n and reads up to n bytes into it; the
    // buffer keeps length n, the answer is the count read.
    virtual uint32_t ReadInto(QVMemBuffer& buffer, uint32_t n) {
        buffer.resize(n);
        return n ? Read(buffer.data(), n) : 0;
    }
    virtual uint32_t Read(char* data, uint32_t n) = 0;
    virtual void Reserve(uint32_t) {}
    virtual void Close() = 0;
    virtual bool HasError() const = 0;
    virtual const std::type_info& GetElementType() const { return typeid(char); }
};

class IQVWriteCallback {
public:
    virtual ~IQVWriteCallback() = default;
    // Writes the first min(buffer length, n) bytes.
    virtual uint32_t WriteFrom(const QVMemBuffer& buffer, uint32_t n) {
        const uint32_t count = buffer.size() < n ? static_cast<uint32_t>(buffer.size()) : n;
        return Write(buffer.data(), count);
    }
    // Answers n on success, 0 on failure.
    virtual uint32_t Write(const char* data, uint32_t n) = 0;
    // A capacity hint.
    virtual void Reserve(uint32_t) {}
    virtual void Close() = 0;
    virtual bool HasError() const = 0;
    virtual const std::type_info& GetElementType() const { return typeid(char); }
};

class QVMemReader final : public IQVReadCallback {
public:
    explicit QVMemReader(const QVMemBuffer& source) : m_source(&source) {}
    uint32_t Read(char* data, uint32_t n) override;
    void Close() override {}
    bool HasError() const override { return false; }

private:
    const QVMemBuffer* m_source;
    size_t m_position = 0;
};

// Reads a C file stream; the file is closed here only when owned.
class QVFileReader final : public IQVReadCallback {
public:
    QVFileReader(std::FILE* file, bool owner) : m_file(file), m_owner(owner) {}
    ~QVFileReader() override { Close(); }
    uint32_t Read(char* data, uint32_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    std::FILE* m_file;
    bool m_owner;
    bool m_error = false;
};

// Appends to a buffer, which is emptied when the writer is made.
class QVMemWriter final : public IQVWriteCallback {
public:
    explicit QVMemWriter(QVMemBuffer& target) : m_target(&target) { target.clear(); }
    uint32_t Write(const char* data, uint32_t n) override;
    void Reserve(uint32_t n) override;
    void Close() override {}
    bool HasError() const override { return m_error; }

private:
    QVMemBuffer* m_target;
    bool m_error = false;
};

class QVFileWriter final : public IQVWriteCallback {
public:
    QVFileWriter(std::FILE* file, bool owner) : m_file(file), m_owner(owner) {}
    ~QVFileWriter() override { Close(); }
    uint32_t Write(const char* data, uint32_t n) override;
    void Close() override;
    bool HasError() const override { return m_error; }

private:
    std::FILE* m_file;
    bool m_owner;
    bool m_error = false;
};

// Gzip (or raw deflate) compression in chunks of 16 KiB, so memory stays
// constant whatever the size of the stream.
class QVCompress {
public:
    static constexpr uint32_t kChunk = 0x4000;
    explicit QVCompress(int32_t level = -1) : m_level(level) {}
    virtual ~QVCompress() = default;
    // 0: gzip framing; otherwise raw deflate without header.
    void SetRawDeflate(int32_t raw) { m_raw = raw; }

    bool Compress(IQVReadCallback* source, IQVWriteCallback* target);
    bool Decompress(IQVReadCallback* source, IQVWriteCallback* target);

private:
    int32_t m_level;
    int32_t m_raw = 0;
    QVMemBuffer m_in;
    QVMemBuffer m_out;
};

} // namespace QVB_PLUGIN

#endif // VARNEL_WEBLINK_GZIP_STREAM_H
