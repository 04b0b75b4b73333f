#include "Segger/crc32_calc.h"

#include "Segger/crc32_kernels.h"

#include <zlib.h>

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELVO_CRC_FOLD 1
#endif

namespace
{

constexpr uint32_t kStandardReflected = 0xEDB88320u;

// One step of the register over a zero bit: multiplication by x modulo the polynomial.
inline uint32_t timesX(uint32_t r, uint32_t poly)
{
    return (r & 1u) ? (r >> 1) ^ poly : r >> 1;
}

// a * b modulo the polynomial, both in the register's bit order (bit 31 is x^0).
uint32_t multiply(uint32_t a, uint32_t b, uint32_t poly)
{
    uint32_t product = 0;
    for (uint32_t m = 0x80000000u; m != 0; m >>= 1) {
        if (a & m)
            product ^= b;
        b = timesX(b, poly);
    }
    return product;
}

// x^k modulo the polynomial, in the register's bit order.
uint32_t xPower(uint64_t k, uint32_t poly)
{
    uint32_t result = 0x80000000u; // x^0
    uint32_t square = 0x40000000u; // x^1
    for (; k != 0; k >>= 1) {
        if (k & 1u)
            result = multiply(result, square, poly);
        square = multiply(square, square, poly);
    }
    return result;
}

// Slicing-by-8 tables for one polynomial; built once per polynomial change per thread.
struct Tables {
    uint32_t poly = 0;
    bool ready = false;
    std::array<std::array<uint32_t, 256>, 8> t{};

    void build(uint32_t p)
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int k = 0; k < 8; ++k)
                r = timesX(r, p);
            t[0][i] = r;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t s = 1; s < t.size(); ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
        poly = p;
        ready = true;
    }
};

inline uint32_t load32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

#if defined(ZELVO_CRC_FOLD)
// Folding constants of one polynomial. A 16-byte block whose first 8 bytes (the low lane)
// hold the polynomial's high part H and the others its low part L stands for H x^64 + L;
// moving it D bits further along the data multiplies it by x^D. The carry-less product of
// two values in the register's bit order carries one extra factor x, so the block moves by
// clmul(H, x^(D+63)) ^ clmul(L, x^(D-1)), each constant reduced modulo the polynomial and
// placed in the upper half of its 64-bit lane.
struct FoldConstants {
    uint32_t poly = 0;
    bool ready = false;
    uint64_t by128[2] = {}, by1024[2] = {};

    static uint64_t lane(uint64_t k, uint32_t p) { return uint64_t(xPower(k, p)) << 32; }
    void build(uint32_t p)
    {
        by128[0] = lane(128 + 63, p);
        by128[1] = lane(128 - 1, p);
        by1024[0] = lane(1024 + 63, p);
        by1024[1] = lane(1024 - 1, p);
        poly = p;
        ready = true;
    }
};

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load128(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

} // namespace

namespace crc32_kernels
{

uint32_t tables(const uint8_t *p, size_t n, uint32_t r, uint32_t poly)
{
    if (n < 64) {
        // Too short to pay for a table.
        for (size_t i = 0; i < n; ++i) {
            r ^= p[i];
            for (int k = 0; k < 8; ++k)
                r = timesX(r, poly);
        }
        return r;
    }
    thread_local Tables tb;
    if (!tb.ready || tb.poly != poly)
        tb.build(poly);
    const auto &t = tb.t;
    while (n >= 8) {
        const uint32_t a = r ^ load32(p);
        const uint32_t b = load32(p + 4);
        r = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
            t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        r = (r >> 8) ^ t[0][(r ^ *p++) & 0xFF];
    return r;
}

bool foldAvailable()
{
#if defined(ZELVO_CRC_FOLD)
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

#if defined(ZELVO_CRC_FOLD)
__attribute__((target("pclmul,sse2"))) uint32_t folded(const uint8_t *p, size_t n, uint32_t r,
                                                       uint32_t poly)
{
    if (n < 256)
        return tables(p, n, r, poly);
    thread_local FoldConstants fc;
    if (!fc.ready || fc.poly != poly)
        fc.build(poly);
    const __m128i k1024 = _mm_set_epi64x(int64_t(fc.by1024[1]), int64_t(fc.by1024[0]));
    const __m128i k128 = _mm_set_epi64x(int64_t(fc.by128[1]), int64_t(fc.by128[0]));
    // Eight blocks in flight, each moved 128 bytes along per step. The start register goes
    // into the first four bytes: it stands for r x^(8n).
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load128(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(r)));
    p += 128;
    n -= 128;
    while (n >= 128) {
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_xor_si128(fold(x[i], k1024), load128(p + 16 * i));
        p += 128;
        n -= 128;
    }
    __m128i acc = x[0];
    for (int i = 1; i < 8; ++i)
        acc = _mm_xor_si128(fold(acc, k128), x[i]);
    while (n >= 16) {
        acc = _mm_xor_si128(fold(acc, k128), load128(p));
        p += 16;
        n -= 16;
    }
    // What is left stands for 16 bytes of data from a zero register, then the tail.
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), acc);
    return tables(p, n, tables(last, 16, 0, poly), poly);
}
#else
uint32_t folded(const uint8_t *p, size_t n, uint32_t r, uint32_t poly)
{
    return tables(p, n, r, poly);
}
#endif

} // namespace crc32_kernels

uint32_t CRC32_Calc(const uint8_t *data, size_t count, uint32_t start, uint32_t polynomial)
{
    if (count == 0 || data == nullptr)
        return start;
    if (crc32_kernels::foldAvailable())
        return crc32_kernels::folded(data, count, start, polynomial);
    if (polynomial == kStandardReflected) {
        // zlib inverts at entry and exit; undo both so that the register runs plain.
        return ~uint32_t(crc32_z(~start & 0xFFFFFFFFu, data, count));
    }
    return crc32_kernels::tables(data, count, start, polynomial);
}

uint32_t CRC32_Calc(const QByteArray &data, size_t count, uint32_t start, uint32_t polynomial)
{
    const size_t n = count < size_t(data.size()) ? count : size_t(data.size());
    return CRC32_Calc(reinterpret_cast<const uint8_t *>(data.constData()), n, start, polynomial);
}

uint32_t CRC32_Zeros(uint32_t start, uint64_t count, uint32_t polynomial)
{
    if (count == 0 || start == 0)
        return start;
    return multiply(start, xPower(8 * count, polynomial), polynomial);
}
