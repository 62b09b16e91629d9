// The two byte-stream interfaces: IQVReadCallback, a source of bytes that
// feeds the XML reader, and IQVWriteCallback, a sink that the large writers
// push their output into. Implementations (plain file, gzip file,
// enciphered container, text in memory) live with their media.
//
// Neither interface throws: after an error or at the end, reads and writes
// return 0 and HasError tells which it was.
#pragma once

#include "foundation/norq_string.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

class IQVReadCallback {
public:
    virtual ~IQVReadCallback() = default;

    // Sets the buffer's length to n (old contents are not kept) and reads up
    // to n bytes into it. The buffer keeps length n; the caller uses the
    // returned count.
    virtual uint32_t ReadInto(QVMemBuffer<char>& buffer, uint32_t n) {
        char* p = buffer.ResizeForRead(n);
        if (!p)
            return 0;
        return static_cast<uint32_t>(Read(p, n));
    }
    // Reads up to n bytes; 0 at the end of the source or after an error.
    virtual size_t Read(char* destination, size_t n) = 0;
    // Ends reading and releases the medium.
    virtual void Close() = 0;
    // True when a read failed.
    virtual bool HasError() const = 0;
    // The element type of every stream: the same for every callback.
    virtual const std::type_info& GetCharType() const { return typeid(unsigned char); }
};

class IQVWriteCallback {
public:
    virtual ~IQVWriteCallback() = default;

    // Writes the first min(n, buffer length) bytes of the buffer.
    virtual size_t WriteFrom(QVMemBuffer<char>& buffer, uint32_t n) {
        const char* p = buffer.Data();
        uint32_t count = std::min(n, buffer.GetLength());
        if (!p || count == 0)
            return 0;
        return Write(p, count);
    }
    // Writes n bytes; returns the number written, 0 after an error.
    virtual size_t Write(const char* source, size_t n) = 0;
    virtual void Close() = 0;
    virtual bool HasError() const = 0;
    virtual const std::type_info& GetCharType() const { return typeid(unsigned char); }
};
