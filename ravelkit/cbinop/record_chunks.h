#pragma once
// The data of a record file as the readers keep it: one storage buffer holding the records'
// bytes in the order they came, and chunks naming where each address range lies in it.
// Shared by the Intel HEX and S-record readers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace chunks
{

struct Chunk {
    uint64_t addr;
    size_t offset; // into the storage
    size_t length;
};

// Sorts the chunks by address, keeping their input order among equal addresses so that
// the later of two is named; false with *at the address of the first chunk that overlaps
// one before it.
inline bool sortApart(std::vector<Chunk> &chunks, uint64_t *at)
{
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const Chunk &a, const Chunk &b) { return a.addr < b.addr; });
    for (size_t i = 1; i < chunks.size(); ++i) {
        if (chunks[i].addr < chunks[i - 1].addr + chunks[i - 1].length) {
            *at = chunks[i].addr;
            return false;
        }
    }
    return true;
}

// The address ranges of sorted chunks, adjacent ones joined (R has first and end).
template <typename R> void joinRanges(const std::vector<Chunk> &chunks, std::vector<R> &out)
{
    out.clear();
    for (const Chunk &c : chunks) {
        if (!out.empty() && out.back().end == c.addr)
            out.back().end += c.length;
        else
            out.push_back(R{c.addr, c.addr + c.length});
    }
}

// The bytes of [from, to) into out (to - from bytes) from sorted chunks over data, holes
// 0xFF.
inline void fill(const std::vector<Chunk> &chunks, const uint8_t *data, uint64_t from, uint64_t to,
                 uint8_t *out)
{
    if (from >= to)
        return;
    uint64_t at = from; // next address to write
    for (const Chunk &c : chunks) {
        const uint64_t cEnd = c.addr + c.length;
        if (cEnd <= from)
            continue;
        if (c.addr >= to)
            break;
        const uint64_t s = std::max(c.addr, from);
        const uint64_t e = std::min(cEnd, to);
        if (s > at)
            std::memset(out + (at - from), 0xFF, size_t(s - at));
        std::memcpy(out + (s - from), data + c.offset + (s - c.addr), size_t(e - s));
        at = e;
    }
    if (at < to)
        std::memset(out + (at - from), 0xFF, size_t(to - at));
}

} // namespace chunks
