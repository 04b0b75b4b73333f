#pragma once
// Bit, byte and hex-text primitives beneath cbin_op, the Intel HEX writer, the hex browser,
// the Modbus master and the option-bytes transfer. Plain C++ (no Qt) so that every caller,
// fuzz targets included, can use them.
//
// Text buffers: every function that writes text appends a terminating NUL unless said
// otherwise; hex digits are upper case.

#include <cstddef>
#include <cstdint>

// (a + b) modulo 256.
uint8_t sum_uint8(uint8_t a, uint8_t b);

// NOT value within 8/16/32 bits. When text is given, the padded 2/4/8-digit text of the
// result is written into it (buffer of at least 3/5/9 chars).
uint8_t invert_from_uint8(uint8_t value, char *text = nullptr);
uint16_t invert_from_uint16(uint16_t value, char *text = nullptr);
uint32_t invert_from_uint32(uint32_t value, char *text = nullptr);

// value AND 0xFF.
uint8_t low_8bits(uint32_t value, int unused = 0);

// The field of `width` bits (1..32) at bit `offset` (0..31) of word. A field reaching past
// bit 31 is cut at bit 31. When text is given, the padded 8-digit text of the result
// (field value, or the new word) goes into it (at least 9 chars).
uint32_t read_u32data_bits(uint32_t word, uint32_t width, uint32_t offset, char *text = nullptr);
uint32_t write_u32data_bits(uint32_t word, uint32_t width, uint32_t offset, uint32_t value,
                            char *text = nullptr);

// Hex text of value into text (pad != 0: exactly 2/4/8 digits; pad == 0: no leading zeros,
// "0" for zero). Returns the number of digits written (the NUL not counted).
int bin2hex_8(uint8_t value, char *text, int pad);
int bin2hex_16(uint16_t value, char *text, int pad);
int bin2hex_32(uint32_t value, char *text, int pad);

// Byte value of two hex characters (either case); a non-hex character counts as 0.
uint8_t hexstring_to_uint8(const char *two);

// Converts `length` hex characters into length/2 bytes at out. Returns 1 when every pair
// was converted; 0 when length is odd, a pointer is null with length > 0, or a character
// is not a hex digit (out may then be partly written). Nothing is NUL-terminated.
int hexStringsToBinDatas(const char *hex, size_t length, uint8_t *out);

// Pure hex text of `length` bytes into out (2 chars per byte, or 3 with `spaced`: each
// byte's digits followed by one blank). No NUL. Returns the number of chars written.
size_t bins2PureHexStr(const uint8_t *data, size_t length, char *out, int spaced);

// Exact number of chars bins2FormatHexStr writes for `length` bytes in groups of
// `groupBits` (8, 16 or 32): 3 per byte, floor(length*5/2) or floor(length*9/4). 0 for
// any other width.
size_t bins2FormatHexStrLength(size_t length, int groupBits);

// The hex browser's display text: groups of 1, 2 or 4 bytes, little-endian groups shown
// most significant byte first, each complete group followed by a blank, or by '\n' when it
// ends a row of `groupsPerRow` groups; a trailing partial group without separator.
// out must hold bins2FormatHexStrLength(length, groupBits) chars; no NUL is added.
// Returns 1 on success; 0 for a width other than 8/16/32, groupsPerRow of 0, or a null
// pointer with length > 0.
int bins2FormatHexStr(const uint8_t *data, size_t length, int littleEndian, int groupBits,
                      char *out, size_t groupsPerRow);

// Bits 15..8 / bits 7..0 of value.
uint8_t high_byte_in_u16(uint16_t value, int unused = 0);
uint8_t low_byte_in_u16(uint16_t value, int unused = 0);

// a modulo b; 0 when b is 0.
uint16_t uint16_mod(uint16_t a, uint16_t b);

// One byte of the Modbus RTU CRC-16 (reflected 0x8005, i.e. 0xA001; start at 0xFFFF).
uint16_t crc16_update(uint16_t crc, uint8_t byte);

// Complement check of an option field: the half-word of word that holds bitOffset
// (bitOffset / 16) must hold a value byte and, in its upper byte, that byte's complement.
// 1 when it does, 0 when it does not (and for bitOffset >= 32).
int usrOptFieldComplemenVerification(uint32_t word, uint32_t bitOffset);
