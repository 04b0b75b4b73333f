#pragma once

// The value forms of the description files, on top of the shared number patterns.
// Every check answers the cleaned text on success; the address checks answer their
// detail text on failure.

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace desforms
{

struct Checked {
    bool ok = false;
    QString text;
};

Checked hex(const QString &text);      // "0x" + hex digits, separators removed
Checked wordAddr(const QString &text); // hex, 32-bit, multiple of 4
Checked addr(const QString &text);     // hex, 32-bit
Checked dec(const QString &text);      // optional '-' and digits
Checked memSize(const QString &text);  // digits and a unit, e.g. 2KB

// Numbers of already checked texts; false when they do not fit.
std::pair<bool, uint32_t> hexValue(const QString &checkedHex);
std::pair<bool, qint64> decValue(const QString &checkedDec);
// A hex text checked and read in one step; nothing when it is not a 32-bit hex number.
std::optional<uint32_t> hexNumber(const QString &text);

// MCC forms: hex digits with or without 0x (blanks at both ends ignored); plain decimal.
std::pair<bool, uint32_t> mccHex(const QString &text);
std::pair<bool, qint64> mccDec(const QString &text);

// Bit fields of a 32-bit word; callers keep offset + width within the word.
uint32_t readBits(uint32_t word, uint32_t width, uint32_t offset);
uint32_t writeBits(uint32_t word, uint32_t width, uint32_t offset, uint32_t value);
inline bool bitsFit(qint64 offset, qint64 width)
{
    return offset >= 0 && width >= 1 && offset + width <= 32;
}

// "0x" and lower-case digits without leading zeros.
QString hex0x(uint32_t value);

// The largest value a field of width bits holds (width 1 to 32; 0 for any other width).
uint32_t widthMax(uint32_t width);

} // namespace desforms

namespace desforms
{
// The option-byte complement rule of the maker's chips; 0 when the field's stored
// complement does not match.
int complementOk(uint32_t word, uint32_t bitOffset);
// Upper-case digits without leading zeros (the page's number texts).
QString hexUpper(uint32_t value);
} // namespace desforms
