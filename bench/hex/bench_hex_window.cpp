// The window's firmware open and save, without the window: the same core functions its
// File > Open and File > Save call (FirmwareFile::open with the bank's range check and
// both CRCs of the load message, FirmwareFile::save), so a whole-process run of this
// driver costs what those commands cost.
//
//   bench_hex_window IN.hex OUT.bin               open a HEX file for a 256 MiB bank, save binary
//   bench_hex_window IN.bin OUT.hex ADDR          open a binary file at ADDR, save HEX

#include "FirmwareFile.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_hex_window IN.hex OUT.bin | IN.bin OUT.hex ADDR\n");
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
    if (!zcore::FirmwareFile::save(out, img->bytes, img->start, out.endsWith(QLatin1String(".hex")),
                                   err))
        return 1;
    std::printf("CRC of data = 0x%s, CRC of file = 0x%s\n", qUtf8Printable(data),
                qUtf8Printable(file));
    return 0;
}
