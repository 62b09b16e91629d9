// A large array of strings kept in blocks.
//
// Text tables hold their rows here: one string per row, in blocks of a
// growth step each, so that adding and removing rows never moves the whole
// array. Element access remembers the block found last (the lookup cache),
// which makes walking the rows in order cheap.
//
// The archive layout (written by Serialize): the total number of elements
// (int32), the number of blocks (int32), the growth step (int32), then each
// block as a string array.
#pragma once

#include "foundation/mfc_archive.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBigStringArray {
public:
    static constexpr int32_t DefaultGrowth = 1024;

    explicit CBigStringArray(int32_t growth = DefaultGrowth);

    int32_t GetSize() const { return m_total; }
    int32_t GetGrowth() const { return m_growth; }
    int32_t GetBlockCount() const { return static_cast<int32_t>(m_blocks.size()); }

    // The element at an index; the empty text outside 0..size-1.
    const CNorqString& GetAt(int32_t index);
    // Sets an existing element; false outside 0..size-1.
    bool SetAt(int32_t index, const CNorqString& text);
    // Appends to the last block, starting a new block when the last one
    // holds a growth step of elements. Returns the new element's index.
    int32_t Add(const CNorqString& text);
    // Removes count elements from index on (clipped to the array). A block
    // that becomes empty goes, unless it is the last remaining block.
    void RemoveAt(int32_t index, int32_t count = 1);
    void RemoveAll();
    // Frees the spare capacity of every block.
    void FreeExtra();

    // Makes the cache cover the index (walking the blocks from the first);
    // with force the walk runs even when the cache covers it already.
    // False when the index is outside the array.
    bool EnsureBlock(int32_t index, bool force);

    // Loads or stores the array. Loading replaces every block; a total that
    // disagrees with the blocks read is replaced by the blocks' own count.
    void Serialize(CArchive& ar);

private:
    void ResetCache();

    std::vector<CNorqStringArray> m_blocks; // never empty
    int32_t m_total = 0;
    int32_t m_growth;
    // The cached block: its index and the indexes of its first and last
    // elements (-1 when not set).
    int32_t m_cacheBlock = -1;
    int32_t m_cacheFirst = -1;
    int32_t m_cacheLast = -1;
};
