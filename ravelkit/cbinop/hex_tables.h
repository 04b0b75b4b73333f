#pragma once
// Hex digit tables shared by the cbinop converters; built at compile time (constant
// initialisation: usable from any static initialiser, whatever the link order).

#include <cstdint>

namespace hextab
{

inline constexpr char kDigits[] = "0123456789ABCDEF";

// Two upper-case digits for every byte value, so that whole-buffer conversions copy two
// chars per byte instead of splitting nibbles.
struct HexPairs {
    char pair[256][2] = {};
    constexpr HexPairs()
    {
        for (int i = 0; i < 256; ++i) {
            pair[i][0] = kDigits[i >> 4];
            pair[i][1] = kDigits[i & 0xF];
        }
    }
};
inline constexpr HexPairs kPairs{};

// Nibble value of every char; 0xFF for a non-hex char.
struct Nibbles {
    uint8_t v[256] = {};
    constexpr Nibbles()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = 0xFF;
        for (int c = '0'; c <= '9'; ++c)
            v[c] = uint8_t(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            v[c] = uint8_t(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            v[c] = uint8_t(c - 'a' + 10);
    }
};
inline constexpr Nibbles kNibbles{};

} // namespace hextab
