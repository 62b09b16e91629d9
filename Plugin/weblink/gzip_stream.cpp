// Gzip streams over zlib's stream interface.
#include "gzip_stream.h"

#include <cstring>
#include <sys/mman.h>
#include <zlib.h>

namespace QVB_PLUGIN {

// Compresses and expands streams in a single pass: each round reads one chunk from the source,
// runs zlib until its output for that chunk is drained, and hands that output to the target. The
// readers and writers keep failures in HasError, so the loops do not look at write counts but ask
// the callbacks afterwards. A read shorter than asked for means the end of the input in both
// directions. Memory targets grow through ReserveBytes, which at least doubles the room so that
// repeated appends stay cheap.
void ReserveBytes(QVMemBuffer& buffer, size_t n) {
    if (n <= buffer.capacity())
        return;
    const size_t grown = buffer.capacity() * 2;
    const size_t capacity = n > grown ? n : grown;
    constexpr size_t kHuge = size_t(2) << 20;
    if (capacity < 4 * kHuge) {
        buffer.reserve(capacity);
        return;
    }
    // A new area, advised before anything is copied into it.
    QVMemBuffer larger;
    larger.reserve(capacity);
    const uintptr_t start = reinterpret_cast<uintptr_t>(larger.data());
    // madvise needs a page-aligned start, so the range is rounded inward to whole 2 MiB blocks;
    // rounding outward would touch memory outside this buffer. The result is ignored because the
    // room works without huge pages too.
    const uintptr_t from = (start + kHuge - 1) & ~(uintptr_t(kHuge) - 1);
    const uintptr_t to = (start + larger.capacity()) & ~(uintptr_t(kHuge) - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    larger.append(buffer);
    buffer.swap(larger);
}

uint32_t QVMemReader::Read(char* data, uint32_t n) {
    const size_t left = m_source->size() - m_position;
    const size_t count = n < left ? n : left;
    if (count)
        std::memcpy(data, m_source->data() + m_position, count);
    m_position += count;
    return static_cast<uint32_t>(count);
}

uint32_t QVFileReader::Read(char* data, uint32_t n) {
    if (m_error || !m_file || n == 0)
        return 0;
    const size_t got = std::fread(data, 1, n, m_file);
    // ferror has to be asked before fclose, and clearing m_file keeps Close and the destructor
    // from closing the file twice. After an error the bytes already read are dropped and the
    // answer is 0.
    if (got < n || std::feof(m_file)) {
        // The end (or a failure): the file is done with either way.
        m_error = std::ferror(m_file) != 0;
        if (m_owner)
            std::fclose(m_file);
        m_file = nullptr;
    }
    return m_error ? 0 : static_cast<uint32_t>(got);
}

void QVFileReader::Close() {
    if (m_file && m_owner)
        std::fclose(m_file);
    m_file = nullptr;
}

uint32_t QVMemWriter::Write(const char* data, uint32_t n) {
    if (n == 0 || !m_target || m_error)
        return 0;
    const size_t before = m_target->size();
    // Writing the buffer into itself appends nothing.
    if (data >= m_target->data() && data < m_target->data() + m_target->capacity())
        return 0;
    // The slack saves growing again on the next small write: 16384 bytes into an empty buffer ask
    // for 18022 + 1024 = 19046.
    if (m_target->capacity() < before + n)
        ReserveBytes(*m_target, (before + n) * 110 / 100 + 1024);
    m_target->append(data, n);
    if (m_target->size() != before + n)
        m_error = true;
    return m_error ? 0 : n;
}

void QVMemWriter::Reserve(uint32_t n) {
    if (m_target && n > m_target->capacity())
        ReserveBytes(*m_target, n);
}

uint32_t QVFileWriter::Write(const char* data, uint32_t n) {
    if (m_error || !m_file)
        return 0;
    if (std::fwrite(data, 1, n, m_file) != n) {
        m_error = true;
        if (m_owner)
            std::fclose(m_file);
        m_file = nullptr;
    }
    return m_error ? 0 : n;
}

void QVFileWriter::Close() {
    // fclose flushes what stdio still holds, so for an owned file HasError is final only after
    // Close.
    if (m_file && m_owner && std::fclose(m_file) != 0)
        m_error = true; // the buffered rest did not reach the file
    m_file = nullptr;
}

namespace {

bool Usable(IQVReadCallback* source, IQVWriteCallback* target) {
    return source && target && !source->HasError() && !target->HasError();
}

// Hands the produced part of the output area to the target.
void WriteOut(IQVWriteCallback* target, const QVMemBuffer& out, z_stream& stream) {
    const uint32_t have = QVCompress::kChunk - stream.avail_out;
    if (have)
        target->WriteFrom(out, have);
}

} // namespace

bool QVCompress::Compress(IQVReadCallback* source, IQVWriteCallback* target) {
    if (!Usable(source, target))
        return false;
    z_stream stream{};
    // Window bits 31 are 15 for the largest window plus 16 for gzip framing; a negative value
    // makes zlib leave out header and trailer.
    if (deflateInit2(&stream, m_level, Z_DEFLATED, m_raw ? -15 : 31, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return false;
    m_out.resize(kChunk);
    int last = Z_OK;
    bool more = true;
    while (more) {
        const uint32_t got = source->ReadInto(m_in, kChunk);
        // 40000 bytes arrive as 16384, 16384 and 7232, and the last, short read finishes the
        // stream. Input of exactly 16384 bytes takes a second, empty read to get there.
        const int flush = got == kChunk ? Z_NO_FLUSH : Z_FINISH;
        more = flush == Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(m_in.data());
        stream.avail_in = got;
        // A completely filled output area means deflate may hold more, so it is called again
        // before new input is read.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
            stream.avail_out = kChunk;
            last = deflate(&stream, flush);
            WriteOut(target, m_out, stream);
        } while (stream.avail_out == 0 && last != Z_STREAM_ERROR);
        if (target->HasError() || last == Z_STREAM_ERROR)
            break;
    }
    deflateEnd(&stream);
    return last == Z_STREAM_END && !source->HasError() && !target->HasError();
}

bool QVCompress::Decompress(IQVReadCallback* source, IQVWriteCallback* target) {
    if (!Usable(source, target))
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, m_raw ? -15 : 31) != Z_OK)
        return false;
    m_out.resize(kChunk);
    int last = Z_OK;
    bool more = true;
    while (more) {
        const uint32_t got = source->ReadInto(m_in, kChunk);
        more = got == kChunk;
        stream.next_in = reinterpret_cast<Bytef*>(m_in.data());
        stream.avail_in = got;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
            stream.avail_out = kChunk;
            last = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is not in this list: it only says that no progress was possible, as when
            // the last call filled the area exactly.
            if (last == Z_NEED_DICT || last == Z_DATA_ERROR || last == Z_MEM_ERROR ||
                last == Z_STREAM_ERROR) {
                inflateEnd(&stream);
                return false;
            }
            WriteOut(target, m_out, stream);
        } while (stream.avail_out == 0);
        if (target->HasError())
            break;
    }
    inflateEnd(&stream);
    // Input that stops early never reaches Z_STREAM_END and gives false, though the target already
    // holds what was expanded until then.
    return last == Z_STREAM_END && !source->HasError() && !target->HasError();
}

} // namespace QVB_PLUGIN
