#pragma once
// CRC-32 register without entry or exit inversion, bit-reversed polynomial (LSB first).
// Continuing with the previous result as start value gives the CRC of the concatenation.
// The programmer's checksum is CRC32_Calc(data, n, 0, 0xEDB88320).

#include <QByteArray>

#include <cstddef>
#include <cstdint>

uint32_t CRC32_Calc(const uint8_t *data, size_t count, uint32_t start, uint32_t polynomial);
// The first count bytes of data (count is cut to data's size).
uint32_t CRC32_Calc(const QByteArray &data, size_t count, uint32_t start, uint32_t polynomial);
// The register after count zero bytes from start, without reading them (a few dozen steps
// for any count). Because the register is linear in its start, the CRC of some data from
// start s is CRC32_Calc(data, n, 0, p) ^ CRC32_Zeros(s, n, p): one pass over the data
// gives its CRC from every start value.
uint32_t CRC32_Zeros(uint32_t start, uint64_t count, uint32_t polynomial);
