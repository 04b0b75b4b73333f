/* CRC-32 of memory blocks, for verifying by CRC on the target: the host compares each
 * block's value with its own instead of reading the whole memory back. The CRC is the
 * standard one (reflected polynomial 0xEDB88320, register started with all ones and
 * inverted at the end, as zlib computes it). Like the other entry functions it holds no
 * addresses of its own data: its look-up table is built in the work area it is given. */
#include "FlashOS.h"

#define CRC_POLY 0xEDB88320u

/* The table of the low `bits` bits of the register (16 or 256 entries). */
static void make_table(uint32_t *t, uint32_t entries, uint32_t bits)
{
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t r = i;
        for (uint32_t k = 0; k < bits; ++k)
            r = (r & 1u) ? (r >> 1) ^ CRC_POLY : (r >> 1);
        t[i] = r;
    }
}

static uint32_t crc_byte(uint32_t crc, uint32_t b, const uint32_t *t, int wide)
{
    crc ^= b;
    if (wide)
        return (crc >> 8) ^ t[crc & 0xFFu];
    crc = (crc >> 4) ^ t[crc & 0xFu];
    return (crc >> 4) ^ t[crc & 0xFu];
}

/* The byte-wide table, whole words where the data is aligned: the word goes into the
 * register at once, then one look-up per byte. */
static uint32_t crc_wide(uint32_t crc, const uint8_t *p, uint32_t n, const uint32_t *t)
{
    while (n && ((uintptr_t)p & 3u)) {
        crc = (crc >> 8) ^ t[(crc ^ *p++) & 0xFFu];
        --n;
    }
    while (n >= 4) {
        uint32_t c = *(const volatile uint32_t *)p ^ crc;
        c = (c >> 8) ^ t[c & 0xFFu];
        c = (c >> 8) ^ t[c & 0xFFu];
        c = (c >> 8) ^ t[c & 0xFFu];
        crc = (c >> 8) ^ t[c & 0xFFu];
        p += 4;
        n -= 4;
    }
    while (n--)
        crc = (crc >> 8) ^ t[(crc ^ *p++) & 0xFFu];
    return crc;
}

/* Whole words where the data is aligned: fewer reads of the memory. */
static uint32_t crc_run(uint32_t crc, const uint8_t *p, uint32_t n, const uint32_t *t, int wide)
{
    if (wide)
        return crc_wide(crc, p, n, t);
    while (n && ((uintptr_t)p & 3u)) {
        crc = crc_byte(crc, *p++, t, wide);
        --n;
    }
    while (n >= 4) {
        uint32_t w = *(const volatile uint32_t *)p;
        crc = crc_byte(crc, w & 0xFFu, t, wide);
        crc = crc_byte(crc, (w >> 8) & 0xFFu, t, wide);
        crc = crc_byte(crc, (w >> 16) & 0xFFu, t, wide);
        crc = crc_byte(crc, w >> 24, t, wide);
        p += 4;
        n -= 4;
    }
    while (n--)
        crc = crc_byte(crc, *p++, t, wide);
    return crc;
}

#if !defined(__ARM_ARCH_6M__)
/* Slicing by eight bytes: eight tables of 256 words, two word reads and eight look-ups per
 * eight bytes (the cores with room for the 8 KiB of tables). */
#define SLICE_WORDS 2048u

static void make_slices(uint32_t *t)
{
    make_table(t, 256u, 8u);
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t v = t[(k - 1) * 256u + i];
            t[k * 256u + i] = (v >> 8) ^ t[v & 0xFFu];
        }
}

static uint32_t crc_sliced(uint32_t crc, const uint8_t *p, uint32_t n, const uint32_t *t)
{
    while (n && ((uintptr_t)p & 3u)) {
        crc = crc_byte(crc, *p++, t, 1);
        --n;
    }
    while (n >= 8) {
        const uint32_t a = ((const volatile uint32_t *)p)[0] ^ crc;
        const uint32_t b = ((const volatile uint32_t *)p)[1];
        crc = t[7 * 256 + (a & 0xFFu)] ^ t[6 * 256 + ((a >> 8) & 0xFFu)] ^
              t[5 * 256 + ((a >> 16) & 0xFFu)] ^ t[4 * 256 + (a >> 24)] ^ t[3 * 256 + (b & 0xFFu)] ^
              t[2 * 256 + ((b >> 8) & 0xFFu)] ^ t[1 * 256 + ((b >> 16) & 0xFFu)] ^ t[b >> 24];
        p += 8;
        n -= 8;
    }
    return crc_run(crc, p, n, t, 1);
}
#endif

/* The CRC of each block of blockSize bytes of [adr, adr + total) (the last one may be
 * shorter) into work[0], work[1], ... On entry work[0] holds the number of words of the
 * work area, which also holds the look-up tables behind the results: 2048 words for the
 * sliced loop (not on the Cortex-M0) when they fit, else 256, else 16. Returns 0, or 1 when
 * the area is too small or the arguments are bad. */
FLASH_ENTRY int CalcCRC32(uint32_t adr, uint32_t total, uint32_t blockSize, uint32_t *work)
{
    const uint32_t words = work[0];
    if (blockSize == 0)
        return 1;
    uint32_t count = 0;
    for (uint32_t left = total; left > 0; left -= (left < blockSize ? left : blockSize))
        ++count;
    int wide;
#if !defined(__ARM_ARCH_6M__)
    if (words >= count + SLICE_WORDS) {
        uint32_t *slices = work + count;
        make_slices(slices);
        const uint8_t *p = (const uint8_t *)adr;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t n = total < blockSize ? total : blockSize;
            work[i] = ~crc_sliced(0xFFFFFFFFu, p, n, slices);
            p += n;
            total -= n;
        }
        return 0;
    }
#endif
    if (words >= count + 256u)
        wide = 1;
    else if (words >= count + 16u)
        wide = 0;
    else
        return 1;
    uint32_t *table = work + count;
    make_table(table, wide ? 256u : 16u, wide ? 8u : 4u);
    const uint8_t *p = (const uint8_t *)adr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = total < blockSize ? total : blockSize;
        work[i] = ~crc_run(0xFFFFFFFFu, p, n, table, wide);
        p += n;
        total -= n;
    }
    return 0;
}
