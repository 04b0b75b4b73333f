// The window's firmware open and save, without the window: the same core functions its
// File > Open and File > Save call (FirmwareFile::open with the bank's range check and
// both CRCs of the load message, FirmwareFile::save), so a whole-process run of this
// driver costs what those commands cost. The input may be any firmware file (HEX,
// S-records, binary); the output's extension picks the format: .hex and .bin as the
// window's File > Save writes them, S-records (.srec, .s19, .s28, .s37, .mot) through the
// same core save of the image in that format.
//
//   bench_hex_window IN.hex OUT.bin               open a HEX file for a 256 MiB bank, save binary
//   bench_hex_window IN.bin OUT.hex ADDR          open a binary file at ADDR, save HEX
//   bench_hex_window IN.srec OUT.bin              open S-records, save binary
//   bench_hex_window IN.bin OUT.srec ADDR         open a binary file at ADDR, save S-records

#include "FirmwareFile.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_hex_window IN OUT.bin|OUT.hex|OUT.srec [ADDR]\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const quint64 addr = argc == 4 ? std::strtoull(argv[3], nullptr, 0) : 0x08000000u;
    auto err = [](const QString &t) { std::fprintf(stderr, "%s\n", qUtf8Printable(t)); };
    // The window's bank: its start address and size (the largest image it takes).
    const quint64 bankEnd = addr + quint64(zcore::FirmwareFile::maxImageBytes());
    const auto img = zcore::FirmwareFile::open(in, addr, bankEnd, true, err);
    if (!img)
        return 1;
    // The load message's two CRCs.
    const QString data = zcore::FirmwareFile::dataCrcText(*img);
    const QString file = zcore::FirmwareFile::crcValueText(img->fileCrc);
    const zcore::FirmwareFormat format = zcore::FirmwareFormats::fromExtension(out);
    const bool saved =
        format == zcore::FirmwareFormat::SRecord
            ? zcore::FirmwareFile::save(out, {zcore::FirmwareSegment{img->start, img->bytes}},
                                        format, err)
            : zcore::FirmwareFile::save(out, img->bytes, img->start,
                                        format == zcore::FirmwareFormat::IntelHex, err);
    if (!saved)
        return 1;
    std::printf("CRC of data = 0x%s, CRC of file = 0x%s\n", qUtf8Printable(data),
                qUtf8Printable(file));
    return 0;
}
