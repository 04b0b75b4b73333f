#include "cbinop/cbin_op.h"

#include "cbinop/binop.h"

#include <QFile>

#include <cstdio>

namespace cbin_op
{

namespace
{

QString hexText(uint32_t value, int digits, int pad)
{
    char buf[9];
    int n = 0;
    switch (digits) {
    case 2:
        n = ::bin2hex_8(uint8_t(value), buf, pad);
        break;
    case 4:
        n = ::bin2hex_16(uint16_t(value), buf, pad);
        break;
    default:
        n = ::bin2hex_32(value, buf, pad);
        break;
    }
    return QString::fromLatin1(buf, n);
}

template <typename T> T shiftLeft(T value, unsigned bits)
{
    return bits >= sizeof(T) * 8 ? T(0) : T(value << bits);
}

template <typename T> T shiftRight(T value, unsigned bits)
{
    return bits >= sizeof(T) * 8 ? T(0) : T(value >> bits);
}

int clampWidth(int width)
{
    return width < 1 ? 1 : (width > 32 ? 32 : width);
}

// Offsets past bit 31 hold no field; widths are cut to 1..32.
uint32_t fieldOffset(int offset)
{
    return offset < 0 ? 32u : uint32_t(offset);
}

// Longest text a QString can hold (about 2^30 chars), less a margin for its header; a
// larger image has no hex text, and the size must not wrap in the int-sized buffers.
constexpr qint64 kMaxTextChars = (qint64(1) << 30) - 1024;

qint64 maxBytesForText(bool space)
{
    return kMaxTextChars / (space ? 3 : 2);
}

} // namespace

uint8_t uint8_and(uint8_t a, uint8_t b)
{
    return uint8_t(a & b);
}

uint8_t uint8_left_move(uint8_t value, unsigned bits)
{
    return shiftLeft(value, bits);
}
uint8_t uint8_right_move(uint8_t value, unsigned bits)
{
    return shiftRight(value, bits);
}
uint16_t uint16_left_move(uint16_t value, unsigned bits)
{
    return shiftLeft(value, bits);
}
uint16_t uint16_right_move(uint16_t value, unsigned bits)
{
    return shiftRight(value, bits);
}
uint32_t uint32_left_move(uint32_t value, unsigned bits)
{
    return shiftLeft(value, bits);
}
uint32_t uint32_right_move(uint32_t value, unsigned bits)
{
    return shiftRight(value, bits);
}

std::pair<uint8_t, QString> uint8_bitwise_invert(uint8_t value)
{
    char buf[3];
    const uint8_t r = invert_from_uint8(value, buf);
    return {r, QString::fromLatin1(buf, 2)};
}

std::pair<uint16_t, QString> uint16_bitwise_invert(uint16_t value)
{
    char buf[5];
    const uint16_t r = invert_from_uint16(value, buf);
    return {r, QString::fromLatin1(buf, 4)};
}

std::pair<uint32_t, QString> uint32_bitwise_invert(uint32_t value)
{
    char buf[9];
    const uint32_t r = invert_from_uint32(value, buf);
    return {r, QString::fromLatin1(buf, 8)};
}

std::pair<uint32_t, QString> bitwise_invert_spec_wdth(uint32_t value, int width)
{
    width = clampWidth(width);
    const uint32_t r = read_u32data_bits(~value, uint32_t(width), 0);
    const QString full = hexText(r, 8, 1);
    if (width > 16)
        return {r, full};
    if (width > 8)
        return {r, full.right(4)};
    return {r, full.right(2)};
}

uint16_t uint8s_to_uint16(uint8_t b0, uint8_t b1)
{
    return uint16_t(b0 | (b1 << 8));
}

uint32_t uint8s_to_uint32(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

uint64_t uint8s_to_uint64(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                          uint8_t b6, uint8_t b7)
{
    return uint64_t(uint8s_to_uint32(b0, b1, b2, b3)) |
           (uint64_t(uint8s_to_uint32(b4, b5, b6, b7)) << 32);
}

QString bin2hex_8(uint8_t value, int pad)
{
    return hexText(value, 2, pad);
}
QString bin2hex_16(uint16_t value, int pad)
{
    return hexText(value, 4, pad);
}
QString u16_to_hex_str(uint16_t value, int pad)
{
    return hexText(value, 4, pad);
}
QString bin2hex_32(uint32_t value, int pad)
{
    return hexText(value, 8, pad);
}
QString u32_to_hex_str(uint32_t value, int pad)
{
    return hexText(value, 8, pad);
}

QByteArray u16_to_u8s_msb(uint16_t value)
{
    const char b[2] = {char(value >> 8), char(value & 0xFF)};
    return QByteArray(b, 2);
}

QByteArray u32_to_u8s_lsb(uint32_t value)
{
    const char b[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                       char(value >> 24)};
    return QByteArray(b, 4);
}

QByteArray u32_to_u8s_msb(uint32_t value)
{
    const char b[4] = {char(value >> 24), char((value >> 16) & 0xFF), char((value >> 8) & 0xFF),
                       char(value & 0xFF)};
    return QByteArray(b, 4);
}

std::pair<uint32_t, QString> read_u32_databits(uint32_t word, int width, int offset)
{
    char buf[9];
    const uint32_t r =
        read_u32data_bits(word, uint32_t(clampWidth(width)), fieldOffset(offset), buf);
    return {r, QString::fromLatin1(buf, 8)};
}

std::pair<uint32_t, QString> write_u32_databits(uint32_t word, int width, int offset,
                                                uint32_t value)
{
    char buf[9];
    const uint32_t r =
        write_u32data_bits(word, uint32_t(clampWidth(width)), fieldOffset(offset), value, buf);
    return {r, QString::fromLatin1(buf, 8)};
}

QString bin_data_to_hex_str(const QByteArray &bytes, bool space)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString();
    if (qint64(n) > maxBytesForText(space)) {
        std::fprintf(stderr, "[ err ] cbin_op: %lld bytes are too many for one hex text\n",
                     static_cast<long long>(n));
        return QString();
    }
    // Convert into an 8-bit buffer, then widen once; both passes are linear copies.
    QByteArray latin(int(n * (space ? 3 : 2)), Qt::Uninitialized);
    bins2PureHexStr(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(n), latin.data(),
                    space ? 1 : 0);
    return QString::fromLatin1(latin);
}

QString bin_file_to_hex_str(const QString &path, bool space)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "[ err ] cbin_op: %s: %s\n", qUtf8Printable(path),
                     qUtf8Printable(f.errorString()));
        return QString();
    }
    // Refuse before reading: the whole file would be read only to be refused.
    if (f.size() > maxBytesForText(space)) {
        std::fprintf(stderr, "[ err ] cbin_op: %s: %lld bytes are too many for one hex text\n",
                     qUtf8Printable(path), static_cast<long long>(f.size()));
        return QString();
    }
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "[ err ] cbin_op: %s: %s\n", qUtf8Printable(path),
                     qUtf8Printable(f.errorString()));
        return QString();
    }
    return bin_data_to_hex_str(all, space);
}

std::pair<int, QByteArray> hex_pure_str_to_bin(const QString &hex)
{
    const std::pair<int, QByteArray> failure{-1, QByteArray("0", 1)};
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return failure;
    const QByteArray latin = hex.toLatin1();
    QByteArray out(latin.size() / 2, Qt::Uninitialized);
    if (hexStringsToBinDatas(latin.constData(), size_t(latin.size()),
                             reinterpret_cast<uint8_t *>(out.data())) != 1)
        return failure;
    return {1, out};
}

} // namespace cbin_op
