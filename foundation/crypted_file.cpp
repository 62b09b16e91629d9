#include "foundation/crypted_file.h"

#include "foundation/log_file.h"
#include "foundation/file_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t RawBlock = 64 * 1024;
}

CCryptedFile::CCryptedFile() = default;

CCryptedFile::CCryptedFile(const CNorqString& path) {
    if (!Open(path))
        LogPrintf(GetLogFile(), "[CCryptedFile: cannot open '%s' (%s)]\n", path.c_str(),
                  strerror(errno));
}

CCryptedFile::~CCryptedFile() {
    Close();
}

bool CCryptedFile::Open(const CNorqString& path, unsigned flags) {
    if (flags & (modeWrite | modeReadWrite))
        return false;
    if (m_file)
        return false;
    m_file = OpenFileUtf8(path, "rb");
    if (!m_file)
        return false;
    m_in.resize(RawBlock);
    m_inPos = m_inLength = 0;
    m_started = m_copyMode = m_finished = false;
    return true;
}

void CCryptedFile::Close() {
    if (m_zsReady) {
        inflateEnd(&m_zs);
        m_zsReady = false;
    }
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    m_finished = true;
}

bool CCryptedFile::Fill() {
    if (m_inPos < m_inLength)
        return true;
    size_t got = fread(m_in.data(), 1, m_in.size(), m_file);
    m_inPos = 0;
    m_inLength = got;
    if (!m_started) {
        m_started = true;
        // Bytes 10 and 11 of the raw file must be the signature.
        if (got < 12 || (m_in[10] | m_in[11] << 8) != m_signature)
            return false;
        if (got > 12) {
            memmove(&m_in[10], &m_in[12], got - 12);
            m_inLength = got - 2;
        }
        // Without the gzip magic the data is delivered as it is.
        m_copyMode = !(m_inLength >= 2 && m_in[0] == 0x1F && m_in[1] == 0x8B);
        if (!m_copyMode) {
            if (inflateInit2(&m_zs, 15 + 16) != Z_OK)
                return false;
            m_zsReady = true;
        }
    }
    return m_inLength > 0;
}

size_t CCryptedFile::Read(void* buffer, size_t n) {
    if (!m_file || m_finished || !buffer || n == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t produced = 0;
    while (produced < n) {
        if (!Fill()) {
            // The end of the raw file (a gzip stream cut short ends here
            // too), a read error, or a wrong signature on the first block.
            m_finished = true;
            break;
        }
        if (m_copyMode) {
            size_t take = std::min(n - produced, m_inLength - m_inPos);
            memcpy(out + produced, &m_in[m_inPos], take);
            m_inPos += take;
            produced += take;
            continue;
        }
        size_t room = std::min<size_t>(n - produced, UINT32_MAX);
        m_zs.next_in = &m_in[m_inPos];
        m_zs.avail_in = uInt(m_inLength - m_inPos);
        m_zs.next_out = out + produced;
        m_zs.avail_out = uInt(room);
        int rc = inflate(&m_zs, Z_NO_FLUSH);
        m_inPos = m_inLength - m_zs.avail_in;
        produced += room - m_zs.avail_out;
        if (rc == Z_STREAM_END) {
            // Another gzip member may follow, as zlib's file reader allows;
            // anything else behind the stream is ignored.
            if (!Fill() || m_inLength - m_inPos < 2 || m_in[m_inPos] != 0x1F ||
                m_in[m_inPos + 1] != 0x8B || inflateReset(&m_zs) != Z_OK) {
                m_finished = true;
                break;
            }
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // A decoding error ends the reading.
            m_finished = true;
            produced = 0;
            break;
        }
    }
    for (size_t i = 0; i < produced; ++i)
        out[i] ^= m_scramble;
    return produced;
}
