#pragma once
// Hex digits to bytes, shared by the cbinop readers: a pair table (one look-up per byte)
// and, with SSE2, 32 digits at a time.

#include "cbinop/hex_tables.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hextab
{

// Byte value of every pair of chars, indexed by the first char plus 256 times the second;
// 0x100 and above for a pair holding a non-hex char. One look-up per byte instead of two.
struct PairTable {
    uint16_t v[65536];
    PairTable()
    {
        for (unsigned i = 0; i < 65536; ++i) {
            const uint8_t hi = hextab::kNibbles.v[i & 0xFF];
            const uint8_t lo = hextab::kNibbles.v[i >> 8];
            v[i] = ((hi | lo) & 0xF0) ? uint16_t(0x100) : uint16_t((hi << 4) | lo);
        }
    }
};

inline const uint16_t *pairTable()
{
    static const PairTable table;
    return table.v;
}

inline unsigned pairAt(const uint16_t *tab, const char *p)
{
    return tab[unsigned(uint8_t(p[0])) | (unsigned(uint8_t(p[1])) << 8)];
}

#if defined(__SSE2__)
// Nibble values of 16 chars; lanes holding a non-hex char are set in bad.
inline __m128i nibblesOf(__m128i x, __m128i &bad)
{
    const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    bad = _mm_andnot_si128(_mm_or_si128(isDigit, isLetter), _mm_set1_epi8(char(0xFF)));
    return _mm_or_si128(_mm_and_si128(isDigit, digit),
                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// The bytes of 16 digits, in the low 8 bytes.
inline __m128i bytesOf(__m128i nibbles)
{
    const __m128i b =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00FF)),
                     _mm_srli_epi16(nibbles, 8));
    return _mm_packus_epi16(b, b);
}
#endif

// Decodes the 32 hex digits of a full 16-byte record into out and adds the bytes to sum;
// false when a char is not a hex digit.
inline bool decode16(const uint16_t *tab, const char *d, uint8_t *out, unsigned &sum)
{
#if defined(__SSE2__)
    (void)tab;
    __m128i bad0, bad1;
    const __m128i n0 = nibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d)), bad0);
    const __m128i n1 = nibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 16)), bad1);
    const __m128i bytes = _mm_unpacklo_epi64(bytesOf(n0), bytesOf(n1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    sum += unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return _mm_movemask_epi8(_mm_or_si128(bad0, bad1)) == 0;
#else
    unsigned bad = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned v = pairAt(tab, d + 2 * i);
        bad |= v;
        out[i] = uint8_t(v);
        sum += v;
    }
    return bad < 0x100;
#endif
}

} // namespace hextab
