#pragma once

// The multi-core area of a Zelvo32V103 as the chip holds it, shared by the model's tests
// and the editor's tests so that both read and write the very same bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace mccfx
{

inline QString makerDescription()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) +
           "/data/zelvo_config/config/xml/zelvo32v103.xml";
}

inline QByteArray erasedArea()
{
    return QByteArray(0x100, char(0xFF));
}

inline void putWord(QByteArray &img, int off, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        img[off + i] = char((w >> (8 * i)) & 0xFF);
}

// The layout of the maker's data sheet.
inline QByteArray chipArea()
{
    QByteArray img = erasedArea();
    for (int i = 0; i < 64; ++i)
        img[i] = char(i * 3 + 1); // SM2_PUB_KEY
    for (int i = 0; i < 16; ++i)
        img[0x40 + i] = char(0xF0 - i); // SM4_KEY
    putWord(img, 0x50, 0xFFF12345);     // CORE0_FLASH_OFFSET bits 19-0, upper bits as read
    putWord(img, 0x54, 0xABCD0400);     // CORE1_RAM_OFFSET bits 15-0
    putWord(img, 0x58, 0x123456A5);     // RISCV_SEC_OPT on
    for (int k = 0; k < 13; ++k)        // flash-block lists (the last word is spare)
        putWord(img, 0x60 + 4 * k, 0xFFFF0000u | (uint32_t(0x1357 * (k + 1)) & 0xFFFF));
    for (int i = 0; i < 16; ++i)
        img[0x94 + i] = char(0x10 + i); // FLASH_BLK_USR_ID
    for (int k = 0; k < 4; ++k)
        putWord(img, 0xA4 + 4 * k, 0x55AA0000u | (uint32_t(0x0F0F << k) & 0xFFFF));
    const int rows[6] = {23, 22, 14, 23, 22, 14};
    for (int k = 0; k < 6; ++k)
        putWord(img, 0xB4 + 4 * k, 0xA5A5A5A5u ^ (1u << rows[k]));
    putWord(img, 0xCC, 0x0BADF00D); // beyond every field
    return img;
}

// SM2_PUB_KEY of chipArea() as it is shown.
inline QString chipSm2Text()
{
    QString sm2 = "0x";
    for (int i = 0; i < 64; ++i)
        sm2 += QStringLiteral("%1").arg(i * 3 + 1, 2, 16, QLatin1Char('0')).toUpper();
    return sm2;
}

// chipArea() after FLASH_BLK_USR_ID.3 = 0x1F, CORE1_AHB_ACC.13 off, RISCV_SEC_OPT off and
// CORE0_FLASH_OFFSET = 0x2000.
inline QByteArray editedArea()
{
    QByteArray expect = chipArea();
    expect[0x94 + 3] = char(0x1F);
    putWord(expect, 0xBC, (0xA5A5A5A5u ^ (1u << 14)) & ~(1u << 13));
    expect[0x58] = char(0xFF);
    putWord(expect, 0x50, 0xFFF02000);
    return expect;
}

// Big-endian output: every word of the area with its bytes the other way round.
inline void expectWordsSwapped(const QByteArray &be, const QByteArray &img)
{
    ASSERT_EQ(be.size(), img.size());
    for (int k = 0; k < img.size(); k += 4)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(be[k + i], img[k + 3 - i]) << k;
}

// The keys of the key-length cases: the 16 bytes of SM4_KEY as hex digits.
inline QString sm4Digits()
{
    return QStringLiteral("00112233445566778899AABBCCDDEEFF");
}

// One key-length case written over chipArea() with CORE1_RAM_OFFSET = 0x1: a bad key is
// skipped with its one error, the rest is still written.
inline void expectKeyCase(const std::pair<bool, QByteArray> &r, const QStringList &errors,
                          bool written, const QString &error)
{
    ASSERT_TRUE(r.first);
    EXPECT_EQ(uint8_t(r.second[0x54]), 0x01);
    const QByteArray key = r.second.mid(0x40, 16);
    if (written) {
        EXPECT_EQ(key.toHex().toUpper(), sm4Digits().toLatin1());
        EXPECT_TRUE(errors.isEmpty());
    } else {
        EXPECT_EQ(key, chipArea().mid(0x40, 16));
        EXPECT_EQ(errors, QStringList({error}));
    }
}

} // namespace mccfx
