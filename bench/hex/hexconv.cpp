// Command-line converter between raw binary images and Intel HEX files, built on the
// library's hex386v module. Used by the peer cross-checks and the benchmark.
//
//   hexconv ihex2bin IN.hex OUT.bin     prints the image's start address (hex) on stdout
//   hexconv bin2ihex IN.bin OUT.hex ADDR [crlf]

#include "cbinop/hex386v.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

bool save(const char *path, const QByteArray &data)
{
    QSaveFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        std::fprintf(stderr, "hexconv: cannot write %s: %s\n", path,
                     qUtf8Printable(f.errorString()));
        return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: hexconv ihex2bin IN.hex OUT.bin\n"
                         "       hexconv bin2ihex IN.bin OUT.hex ADDR [crlf]\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "ihex2bin") == 0) {
        QString reason;
        const auto r = hex386v::hex386file_prase(QString::fromLocal8Bit(argv[2]), &reason);
        if (r.first != 1) {
            std::fprintf(stderr, "hexconv: %s\n", qUtf8Printable(reason));
            return 2;
        }
        if (!save(argv[3], r.second.content))
            return 3;
        std::printf("%08X\n", r.second.start_addr);
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "bin2ihex") == 0) {
        bool ok = false;
        const uint32_t addr = QString::fromLatin1(argv[4]).toUInt(&ok, 0);
        if (!ok)
            return usage();
        const bool crlf = argc >= 6 && std::strcmp(argv[5], "crlf") == 0;
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "hexconv: cannot read %s\n", argv[2]);
            return 2;
        }
        const QByteArray data = in.readAll();
        const QString text = hex386v::binDataToHex386FormatStr(data, addr, crlf ? "\r\n" : "\n");
        if (text.isEmpty()) {
            std::fprintf(stderr, "hexconv: image does not fit below 4 GiB\n");
            return 2;
        }
        return save(argv[3], text.toLatin1()) ? 0 : 3;
    }
    return usage();
}
