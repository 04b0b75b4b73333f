#include "Segger/crc32_calc.h"

#include <zlib.h>

#include <array>

namespace
{

constexpr uint32_t kStandardReflected = 0xEDB88320u;

// Slicing-by-4 tables for one polynomial; built once per polynomial change per thread.
struct Tables {
    uint32_t poly = 0;
    bool ready = false;
    std::array<std::array<uint32_t, 256>, 4> t{};

    void build(uint32_t p)
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int k = 0; k < 8; ++k)
                r = (r & 1u) ? (r >> 1) ^ p : (r >> 1);
            t[0][i] = r;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 4; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
        poly = p;
        ready = true;
    }
};

uint32_t tableCrc(const uint8_t *p, size_t n, uint32_t r, uint32_t poly)
{
    if (n < 64) {
        // Too short to pay for a table.
        for (size_t i = 0; i < n; ++i) {
            r ^= p[i];
            for (int k = 0; k < 8; ++k)
                r = (r & 1u) ? (r >> 1) ^ poly : (r >> 1);
        }
        return r;
    }
    thread_local Tables tb;
    if (!tb.ready || tb.poly != poly)
        tb.build(poly);
    const auto &t = tb.t;
    while (n >= 4) {
        r ^= uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
             (uint32_t(p[3]) << 24);
        r = t[3][r & 0xFF] ^ t[2][(r >> 8) & 0xFF] ^ t[1][(r >> 16) & 0xFF] ^ t[0][r >> 24];
        p += 4;
        n -= 4;
    }
    while (n--)
        r = (r >> 8) ^ t[0][(r ^ *p++) & 0xFF];
    return r;
}

} // namespace

uint32_t CRC32_Calc(const uint8_t *data, size_t count, uint32_t start, uint32_t polynomial)
{
    if (count == 0 || data == nullptr)
        return start;
    if (polynomial == kStandardReflected) {
        // zlib inverts at entry and exit; undo both so that the register runs plain.
        return ~uint32_t(crc32_z(~start & 0xFFFFFFFFu, data, count));
    }
    return tableCrc(data, count, start, polynomial);
}

uint32_t CRC32_Calc(const QByteArray &data, size_t count, uint32_t start, uint32_t polynomial)
{
    const size_t n = count < size_t(data.size()) ? count : size_t(data.size());
    return CRC32_Calc(reinterpret_cast<const uint8_t *>(data.constData()), n, start, polynomial);
}
