// Reader of the legacy scrambled data files of older catalogues.
//
// Such a file is a gzip stream (RFC 1952) with two signature bytes, 0x1A
// 0x04, inserted behind the first ten header bytes; its decompressed bytes
// are each combined by exclusive or with ScrambleByte. The program only
// reads the format (tools/legacy_scramble writes it for tests).
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <zlib.h>

class CCryptedFile {
public:
    static constexpr unsigned char SignatureByte0 = 0x1A;
    static constexpr unsigned char SignatureByte1 = 0x04;
    static constexpr uint16_t Signature = SignatureByte0 | SignatureByte1 << 8;
    // The byte every decompressed byte is combined with.
    static constexpr unsigned char ScrambleByte = 0xA7;

    enum OpenFlags : unsigned { modeRead = 0x0, modeWrite = 0x1, modeReadWrite = 0x2 };

    CCryptedFile();
    // Opens the file for reading; a file that cannot be opened is logged
    // and leaves the object closed (IsOpen false).
    explicit CCryptedFile(const CNorqString& path);
    ~CCryptedFile();
    CCryptedFile(const CCryptedFile&) = delete;
    CCryptedFile& operator=(const CCryptedFile&) = delete;

    // Read-only opening, only when nothing is open; writing flags give false.
    bool Open(const CNorqString& path, unsigned flags = modeRead);
    bool IsOpen() const { return m_file != nullptr; }
    // Up to n unscrambled bytes; 0 at the end, after a wrong signature and
    // after a read or decoding error (and every time after those).
    size_t Read(void* buffer, size_t n);
    // The format is read-only: writing does nothing.
    void Write(const void*, size_t) {}
    void Close();

private:
    // Fetches raw input; the first block loses the signature bytes.
    bool Fill();

    uint16_t m_signature = Signature;
    unsigned char m_scramble = ScrambleByte;
    FILE* m_file = nullptr;
    z_stream m_zs{};
    bool m_zsReady = false;
    bool m_started = false; // first block fetched and checked
    bool m_copyMode = false;
    bool m_finished = false;
    std::vector<unsigned char> m_in;
    size_t m_inPos = 0;
    size_t m_inLength = 0;
};
