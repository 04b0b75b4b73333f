#pragma once

// Option areas as the chips hold them (a value byte and its complement byte per half-word),
// shared by the model's tests and the editor's tests so that both read and write the very
// same bytes.

#include "fixture.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace optfx
{

// The option area of the fixtures: 16 bytes at 0x1FFFF800.
inline QByteArray erased(int n = 16)
{
    return QByteArray(n, char(0xFF));
}

// A value byte and its complement at an offset of the area, as the chip stores them.
inline void putOpt(QByteArray &img, int offset, uint8_t value)
{
    img[offset] = char(value);
    img[offset + 1] = char(~value);
}

inline QString makerXmlDir()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) + "/data/zelvo_config/config/xml";
}

// One field of each kind, for the write-back tests.
inline QString mergeFields()
{
    return fx::rdp3() + fx::boolField("B", 0) + fx::wrps(3) + fx::udatas() + fx::svalue("S");
}

// An area whose every byte differs, so that a bit written where it should not be shows.
inline QByteArray countingArea()
{
    QByteArray img;
    for (int i = 0; i < 16; ++i)
        img.append(char(0x31 + 17 * i));
    return img;
}

// countingArea() with RDP Level 1, B off, WRPs SEC0 on and SEC1 off, S = 0x5A and
// UD.Data0 = 0xC3: value bytes take the new values, their complement bytes follow them;
// every other bit keeps what was read.
inline QByteArray mergedArea()
{
    const QByteArray img = countingArea();
    QByteArray expect = img;
    putOpt(expect, 0, 0xBB);                           // RDP Level 1
    putOpt(expect, 2, uint8_t(img[2]) & 0xFE);         // B off: bit 16
    putOpt(expect, 4, (uint8_t(img[4]) & 0xF8) | 0x6); // SEC0 protected, SEC1 and SEC2 not
    putOpt(expect, 8, 0x5A);                           // S
    putOpt(expect, 12, 0xC3);                          // Data0
    return expect;
}

// The Zelvo32M0A's area: RDP Level 1, USER with nRST_STOP and BOOT_SEL, DATA0 0x12,
// DATA1 0x34, the first 4 KB and the last KB write-protected, IWDG_RLD 0x80, BOR_LEV 2.
inline QByteArray zelvo32M0AArea()
{
    QByteArray img = erased(0x18);
    putOpt(img, 0x0, 0xBB);  // RDP level 1
    putOpt(img, 0x2, 0x0A);  // USER: nRST_STOP and BOOT_SEL set
    putOpt(img, 0x4, 0x12);  // DATA0
    putOpt(img, 0x6, 0x34);  // DATA1
    putOpt(img, 0x8, 0xF0);  // WRP0: pages of the first 4 KB protected
    putOpt(img, 0xA, 0x7F);  // WRP1: last KB protected
    putOpt(img, 0xC, 0xFF);  // WRP2 reserved
    putOpt(img, 0x10, 0x80); // IWDG_RLD
    putOpt(img, 0x12, 0xFE); // BOR_LEV 2
    img[0x14] = char(0x5A);  // reserved bytes stay as read
    return img;
}

// The Zelvo32M0A's OBR holding the same settings as zelvo32M0AArea().
constexpr uint32_t kZelvo32M0AObr = (0x1u << 1) | (0x0Au << 8) | (0x12u << 16) | (0x34u << 24);

// A Zelvo32V103's area: Level 0, blocks 0 and 31 write-protected.
inline QByteArray zelvo32V103Area()
{
    QByteArray img = erased(0x10);
    putOpt(img, 0x0, 0xAA);
    putOpt(img, 0x2, 0x06);
    putOpt(img, 0x4, 0x00);
    putOpt(img, 0x6, 0xFF);
    putOpt(img, 0x8, 0xFE); // block 0 protected
    putOpt(img, 0xA, 0xFF);
    putOpt(img, 0xC, 0xFF);
    putOpt(img, 0xE, 0x7F); // block 31 protected
    return img;
}

} // namespace optfx
