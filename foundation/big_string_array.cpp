// A large array of strings kept in blocks (see big_string_array.h).

#include "foundation/big_string_array.h"

#include <algorithm>

namespace {
// GetAt hands this out by reference for a bad index, so it must outlive the call.
const CNorqString kEmpty;
}

CBigStringArray::CBigStringArray(int32_t growth) : m_growth(growth > 0 ? growth : DefaultGrowth) {
    // Starting with one empty block keeps m_blocks.back() valid for the first Add.
    m_blocks.emplace_back();
}

void CBigStringArray::ResetCache() {
    m_cacheBlock = m_cacheFirst = m_cacheLast = -1;
}

bool CBigStringArray::EnsureBlock(int32_t index, bool force) {
    if (index < 0 || index >= m_total)
        return false;
    if (!force && m_cacheBlock >= 0 && index >= m_cacheFirst && index <= m_cacheLast)
        return true;
    int32_t first = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const int32_t size = static_cast<int32_t>(m_blocks[b].size());
        const int32_t last = first + size - 1;
        // An empty block gives last = first - 1, which is below the index, so it is passed over.
        // With blocks of 3 and 2 elements, index 3 fails against last = 2, then matches the second
        // block, and the cache becomes block 1, range 3 to 4.
        if (last >= index) {
            m_cacheBlock = static_cast<int32_t>(b);
            m_cacheFirst = first;
            m_cacheLast = last;
            return true;
        }
        first += size;
    }
    ResetCache();
    return false;
}

// The reference points into a block, so callers should not hold it across Add, RemoveAt or a load.
const CNorqString& CBigStringArray::GetAt(int32_t index) {
    if (!EnsureBlock(index, false))
        return kEmpty;
    return m_blocks[m_cacheBlock][index - m_cacheFirst];
}

bool CBigStringArray::SetAt(int32_t index, const CNorqString& text) {
    if (!EnsureBlock(index, false))
        return false;
    m_blocks[m_cacheBlock][index - m_cacheFirst] = text;
    return true;
}

int32_t CBigStringArray::Add(const CNorqString& text) {
    if (static_cast<int32_t>(m_blocks.back().size()) >= m_growth)
        m_blocks.emplace_back();
    m_blocks.back().push_back(text);
    // The cached block may be the last one, whose end just moved.
    if (m_cacheBlock == static_cast<int32_t>(m_blocks.size()) - 1)
        ++m_cacheLast;
    return m_total++;
}

void CBigStringArray::RemoveAt(int32_t index, int32_t count) {
    if (index < 0 || index >= m_total || count <= 0)
        return;
    // Comparing with m_total - index instead of adding index + count keeps a huge count from
    // overflowing.
    count = std::min(count, m_total - index);
    int32_t first = 0;
    int32_t left = count;
    // With blocks of 3, 3 and 2 elements, RemoveAt(2, 4) takes one element from the first block,
    // then all three of the second, which is dropped; blocks of 2 and 2 remain.
    for (size_t b = 0; b < m_blocks.size() && left > 0;) {
        CNorqStringArray& block = m_blocks[b];
        const int32_t size = static_cast<int32_t>(block.size());
        if (index < first + size) {
            const int32_t from = index - first;
            const int32_t n = std::min(left, size - from);
            block.erase(block.begin() + from, block.begin() + from + n);
            left -= n;
            if (block.empty() && m_blocks.size() > 1) {
                m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
                continue; // the next block moved into slot b; index stays
            }
            // Only the elements kept count towards first, so after a cut to the block's end first
            // equals index and the next block is cut from its start.
            first += size - n;
            ++b;
            continue;
        }
        first += size;
        ++b;
    }
    m_total -= count;
    ResetCache();
}

void CBigStringArray::RemoveAll() {
    m_blocks.clear();
    m_blocks.emplace_back();
    m_total = 0;
    ResetCache();
}

void CBigStringArray::FreeExtra() {
    for (CNorqStringArray& block : m_blocks)
        block.shrink_to_fit();
}

void CBigStringArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(m_total);
        ar.WriteInt(static_cast<int32_t>(m_blocks.size()));
        ar.WriteInt(m_growth);
        for (const CNorqStringArray& block : m_blocks)
            ar.WriteStringArray(block);
        return;
    }
    RemoveAll();
    // The value must still be read to move the archive on to the block count.
    ar.ReadInt(); // the stored total; the blocks decide
    const int32_t blocks = ar.ReadInt();
    const int32_t growth = ar.ReadInt();
    if (!ar.IsOK())
        return;
    if (blocks < 0) {
        ar.Fail("negative block count");
        return;
    }
    m_growth = growth > 0 ? growth : DefaultGrowth;
    m_blocks.clear();
    // The 64-bit sum can pass INT32_MAX without overflowing, so the check below works before the
    // total is narrowed.
    int64_t total = 0;
    for (int32_t b = 0; b < blocks && ar.IsOK(); ++b) {
        m_blocks.emplace_back();
        ar.ReadStringArray(m_blocks.back());
        total += static_cast<int64_t>(m_blocks.back().size());
        if (total > INT32_MAX)
            ar.Fail("too many strings");
    }
    // A failed load leaves an empty array, never a partial one. A block count of zero also comes
    // here, because RemoveAll puts back the one block that Add needs.
    if (!ar.IsOK() || m_blocks.empty()) {
        RemoveAll();
        return;
    }
    m_total = static_cast<int32_t>(total);
    EnsureBlock(0, true);
}
