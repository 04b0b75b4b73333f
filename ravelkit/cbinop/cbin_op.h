#pragma once
// Fixed-width integer and hex-text helpers used throughout the programs. Arguments wider
// than an operation's width are taken modulo that width by the parameter types. Hex text
// is upper case; padded text has exactly 2/4/8 digits, unpadded text has no leading zeros
// ("0" for zero).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

namespace cbin_op
{

uint8_t uint8_and(uint8_t a, uint8_t b);

// Shifts within the width; shifting by the width or more gives 0.
uint8_t uint8_left_move(uint8_t value, unsigned bits);
uint8_t uint8_right_move(uint8_t value, unsigned bits);
uint16_t uint16_left_move(uint16_t value, unsigned bits);
uint16_t uint16_right_move(uint16_t value, unsigned bits);
uint32_t uint32_left_move(uint32_t value, unsigned bits);
uint32_t uint32_right_move(uint32_t value, unsigned bits);

// (NOT value within the width, its padded text).
std::pair<uint8_t, QString> uint8_bitwise_invert(uint8_t value);
std::pair<uint16_t, QString> uint16_bitwise_invert(uint16_t value);
std::pair<uint32_t, QString> uint32_bitwise_invert(uint32_t value);

// (low `width` bits (1..32) of NOT value, text of 8 digits for width > 16, 4 digits for
// 9..16, 2 digits for width <= 8). A width outside 1..32 is clamped into it.
std::pair<uint32_t, QString> bitwise_invert_spec_wdth(uint32_t value, int width);

// b0 is the least significant byte.
uint16_t uint8s_to_uint16(uint8_t b0, uint8_t b1);
uint32_t uint8s_to_uint32(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
uint64_t uint8s_to_uint64(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                          uint8_t b6, uint8_t b7);

QString bin2hex_8(uint8_t value, int pad = 1);
QString bin2hex_16(uint16_t value, int pad = 1);
QString u16_to_hex_str(uint16_t value, int pad);
QString bin2hex_32(uint32_t value, int pad = 1);
QString u32_to_hex_str(uint32_t value, int pad);

QByteArray u16_to_u8s_msb(uint16_t value);
QByteArray u32_to_u8s_lsb(uint32_t value);
QByteArray u32_to_u8s_msb(uint32_t value);

// (field value, padded 8-digit text of it); width 1..32, offset 0..31.
std::pair<uint32_t, QString> read_u32_databits(uint32_t word, int width, int offset);
// (word with the field replaced by the low `width` bits of value, padded 8-digit text).
std::pair<uint32_t, QString> write_u32_databits(uint32_t word, int width, int offset,
                                                uint32_t value);

// Pure hex string of the bytes (2 chars per byte; with `space`, 3: digits and a blank).
// Empty text (and a console line) when the text would not fit in a QString (about 2^30
// chars, i.e. images of more than about 512 MiB, or 341 MiB with `space`).
QString bin_data_to_hex_str(const QByteArray &bytes, bool space = false);
// The same for a whole file; empty text (and a console line) when it cannot be read or is
// too large for one text.
QString bin_file_to_hex_str(const QString &path, bool space = false);

// (1, bytes) for a non-empty even-length pure hex string; (-1, "0") when the text is empty
// or odd, and also when it holds a character that is not a hex digit.
std::pair<int, QByteArray> hex_pure_str_to_bin(const QString &hex);

} // namespace cbin_op
