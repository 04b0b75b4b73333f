#pragma once
// The kernels behind CRC32_Calc, each giving the same register for any reflected
// polynomial: a portable one (slicing by 8 tables) and one that folds 64 bytes at a time
// with carry-less multiplication where the processor has it. CRC32_Calc picks the faster
// kernel at run time; tests call each one directly.

#include <cstddef>
#include <cstdint>

namespace crc32_kernels
{

uint32_t tables(const uint8_t *data, size_t count, uint32_t start, uint32_t polynomial);
// True when this processor runs folded().
bool foldAvailable();
// Only where foldAvailable().
uint32_t folded(const uint8_t *data, size_t count, uint32_t start, uint32_t polynomial);

} // namespace crc32_kernels
