#include "cbinop/binop.h"

#include "cbinop/hex_tables.h"

namespace
{

using hextab::kPairs;

int writeHex(uint32_t value, int digits, char *text, int pad)
{
    int n = digits;
    if (!pad) {
        n = 1;
        while (n < digits && (value >> (4 * n)) != 0)
            ++n;
    }
    for (int i = 0; i < n; ++i)
        text[i] = hextab::kDigits[(value >> (4 * (n - 1 - i))) & 0xF];
    text[n] = '\0';
    return n;
}

inline uint32_t fieldMask(uint32_t width)
{
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

inline void put(char *&p, uint8_t b)
{
    p[0] = kPairs.pair[b][0];
    p[1] = kPairs.pair[b][1];
    p += 2;
}

} // namespace

uint8_t sum_uint8(uint8_t a, uint8_t b)
{
    return uint8_t(a + b);
}

uint8_t invert_from_uint8(uint8_t value, char *text)
{
    const uint8_t r = uint8_t(~value);
    if (text)
        writeHex(r, 2, text, 1);
    return r;
}

uint16_t invert_from_uint16(uint16_t value, char *text)
{
    const uint16_t r = uint16_t(~value);
    if (text)
        writeHex(r, 4, text, 1);
    return r;
}

uint32_t invert_from_uint32(uint32_t value, char *text)
{
    const uint32_t r = ~value;
    if (text)
        writeHex(r, 8, text, 1);
    return r;
}

uint8_t low_8bits(uint32_t value, int)
{
    return uint8_t(value & 0xFFu);
}

uint32_t read_u32data_bits(uint32_t word, uint32_t width, uint32_t offset, char *text)
{
    uint32_t r = 0;
    if (offset < 32)
        r = (word >> offset) & fieldMask(width);
    if (text)
        writeHex(r, 8, text, 1);
    return r;
}

uint32_t write_u32data_bits(uint32_t word, uint32_t width, uint32_t offset, uint32_t value,
                            char *text)
{
    uint32_t r = word;
    if (offset < 32) {
        const uint32_t mask = fieldMask(width) << offset;
        r = (word & ~mask) | ((value << offset) & mask);
    }
    if (text)
        writeHex(r, 8, text, 1);
    return r;
}

int bin2hex_8(uint8_t value, char *text, int pad)
{
    return writeHex(value, 2, text, pad);
}

int bin2hex_16(uint16_t value, char *text, int pad)
{
    return writeHex(value, 4, text, pad);
}

int bin2hex_32(uint32_t value, char *text, int pad)
{
    return writeHex(value, 8, text, pad);
}

uint8_t hexstring_to_uint8(const char *two)
{
    uint8_t hi = hextab::kNibbles.v[uint8_t(two[0])];
    uint8_t lo = hextab::kNibbles.v[uint8_t(two[1])];
    if (hi == 0xFF)
        hi = 0;
    if (lo == 0xFF)
        lo = 0;
    return uint8_t((hi << 4) | lo);
}

int hexStringsToBinDatas(const char *hex, size_t length, uint8_t *out)
{
    if (length % 2 != 0)
        return 0;
    if (length > 0 && (!hex || !out))
        return 0;
    const size_t n = length / 2;
    // Accumulate invalid digits instead of branching per byte; one test at the end.
    uint8_t bad = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hi = hextab::kNibbles.v[uint8_t(hex[2 * i])];
        const uint8_t lo = hextab::kNibbles.v[uint8_t(hex[2 * i + 1])];
        bad |= uint8_t(hi | lo);
        out[i] = uint8_t((hi << 4) | (lo & 0xF));
    }
    return (bad & 0xF0) ? 0 : 1;
}

size_t bins2PureHexStr(const uint8_t *data, size_t length, char *out, int spaced)
{
    char *p = out;
    if (spaced) {
        for (size_t i = 0; i < length; ++i) {
            put(p, data[i]);
            *p++ = ' ';
        }
    } else {
        for (size_t i = 0; i < length; ++i)
            put(p, data[i]);
    }
    return size_t(p - out);
}

size_t bins2FormatHexStrLength(size_t length, int groupBits)
{
    switch (groupBits) {
    case 8:
        return length * 3;
    case 16:
        return length / 2 * 5 + (length % 2) * 2;
    case 32:
        return length / 4 * 9 + (length % 4) * 2;
    default:
        return 0;
    }
}

int bins2FormatHexStr(const uint8_t *data, size_t length, int littleEndian, int groupBits,
                      char *out, size_t groupsPerRow)
{
    if (groupBits != 8 && groupBits != 16 && groupBits != 32)
        return 0;
    if (groupsPerRow == 0)
        return 0;
    if (length > 0 && (!data || !out))
        return 0;
    const size_t g = size_t(groupBits / 8);
    const size_t full = length / g;
    const size_t rest = length % g;
    const bool reverse = littleEndian && g > 1;
    char *p = out;
    const uint8_t *src = data;
    // Row by row: the groups with a blank after each, then the row's last blank becomes
    // the line break. No per-group branch on the column.
    size_t left = full;
    while (left > 0) {
        const size_t n = left < groupsPerRow ? left : groupsPerRow;
        if (g == 1) {
            for (size_t i = 0; i < n; ++i) {
                put(p, src[i]);
                *p++ = ' ';
            }
        } else if (g == 2) {
            const int a = reverse ? 1 : 0, b = 1 - a;
            for (size_t i = 0; i < n; ++i) {
                put(p, src[2 * i + a]);
                put(p, src[2 * i + b]);
                *p++ = ' ';
            }
        } else {
            const int x = reverse ? 3 : 0, d = reverse ? -1 : 1;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t *q = src + 4 * i + x;
                put(p, q[0]);
                put(p, q[d]);
                put(p, q[2 * d]);
                put(p, q[3 * d]);
                *p++ = ' ';
            }
        }
        if (n == groupsPerRow)
            p[-1] = '\n';
        src += n * g;
        left -= n;
    }
    for (size_t i = 0; i < rest; ++i)
        put(p, src[reverse ? rest - 1 - i : i]);
    return 1;
}

uint8_t high_byte_in_u16(uint16_t value, int)
{
    return uint8_t(value >> 8);
}

uint8_t low_byte_in_u16(uint16_t value, int)
{
    return uint8_t(value & 0xFF);
}

uint16_t uint16_mod(uint16_t a, uint16_t b)
{
    return b == 0 ? 0 : uint16_t(a % b);
}

uint16_t crc16_update(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1u) ? uint16_t((crc >> 1) ^ 0xA001u) : uint16_t(crc >> 1);
    return crc;
}

int usrOptFieldComplemenVerification(uint32_t word, uint32_t bitOffset)
{
    if (bitOffset >= 32)
        return 0;
    const uint32_t half = (word >> ((bitOffset / 16) * 16)) & 0xFFFFu;
    const uint8_t value = uint8_t(half & 0xFF);
    const uint8_t complement = uint8_t(half >> 8);
    return complement == uint8_t(~value) ? 1 : 0;
}
