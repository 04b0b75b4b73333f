// Command-line converter between raw binary images and Intel HEX files. Used by the peer
// cross-checks and the benchmark.
//
//   hexconv ihex2bin IN.hex OUT.bin          prints the image's start address (hex)
//   hexconv bin2ihex IN.bin OUT.hex ADDR [crlf]
//
// Built twice from this file: `hexconv` on the reader and writer core alone (no Qt, so a
// run costs what the conversion costs), and `hexconv_qt` (HEXCONV_QT) through the
// library's hex386v front end exactly as the programs call it (QSaveFile, which also
// flushes the file to disk).

#ifdef HEXCONV_QT
#include "cbinop/hex386v.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#else
#include "cbinop/ihex_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: hexconv ihex2bin IN.hex OUT.bin\n"
                         "       hexconv bin2ihex IN.bin OUT.hex ADDR [crlf]\n");
    return 1;
}

bool parseAddress(const char *text, uint32_t &addr)
{
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!end || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    addr = uint32_t(v);
    return true;
}

#ifdef HEXCONV_QT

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

int hexToBin(const char *in, const char *out)
{
    QString reason;
    const auto r = hex386v::hex386file_prase(QString::fromLocal8Bit(in), &reason);
    if (r.first != 1) {
        std::fprintf(stderr, "hexconv: %s\n", qUtf8Printable(reason));
        return 2;
    }
    if (!save(out, r.second.content))
        return 3;
    std::printf("%08X\n", r.second.start_addr);
    return 0;
}

int binToHex(const char *in, const char *out, uint32_t addr, bool crlf)
{
    QFile f(QString::fromLocal8Bit(in));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "hexconv: cannot read %s\n", in);
        return 2;
    }
    // The programs hold the image in memory already; the input is mapped so that the run
    // costs the writer, not a copy of the input.
    const qint64 size = f.size();
    uchar *mapped = size > 0 ? f.map(0, size) : nullptr;
    const QByteArray data =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(size))
               : f.readAll();
    if (crlf) {
        QString reason;
        if (!hex386v::saveHex386File(QString::fromLocal8Bit(out), data, addr, &reason)) {
            std::fprintf(stderr, "hexconv: %s\n", qUtf8Printable(reason));
            return 2;
        }
        return 0;
    }
    const QByteArray text = hex386v::binDataToHex386Bytes(data, addr, "\n");
    if (text.isEmpty()) {
        std::fprintf(stderr, "hexconv: image does not fit below 4 GiB\n");
        return 2;
    }
    return save(out, text) ? 0 : 3;
}

#else

// A whole input file, mapped (or empty).
struct Input {
    const char *data = nullptr;
    size_t size = 0;
    void *map = nullptr;
    bool open(const char *path)
    {
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {
        };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        size = size_t(st.st_size);
        if (size > 0) {
            map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                map = nullptr;
                ::close(fd);
                return false;
            }
            data = static_cast<const char *>(map);
        }
        ::close(fd);
        return true;
    }
    ~Input()
    {
        if (map)
            ::munmap(map, size);
    }
};

// Written to a temporary file beside the target, renamed over it when complete.
struct Output {
    std::string path, tmp;
    int fd = -1;
    bool open(const char *target)
    {
        path = target;
        tmp = path + ".XXXXXX";
        fd = ::mkstemp(&tmp[0]);
        return fd >= 0;
    }
    bool write(const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    bool commit()
    {
        const bool ok = ::fchmod(fd, 0644) == 0 && ::close(fd) == 0;
        fd = -1;
        return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    }
    ~Output()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
    }
};

int hexToBin(const char *in, const char *out)
{
    Input src;
    if (!src.open(in)) {
        std::fprintf(stderr, "hexconv: cannot read %s\n", in);
        return 2;
    }
    ihex::Image img;
    if (!img.parse(src.data, src.size)) {
        std::fprintf(stderr, "hexconv: %s: %s\n", in, img.errorText().c_str());
        return 2;
    }
    const uint64_t span = img.end() - img.lowest();
    if (span > (1ull << 30) || !img.dataKept()) {
        std::fprintf(stderr, "hexconv: %s: data spans %llu bytes\n", in,
                     static_cast<unsigned long long>(span));
        return 2;
    }
    // Not zero-filled: fill() writes every byte.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(span) + 1]);
    img.fill(img.lowest(), bytes.get());
    Output dst;
    if (!dst.open(out) || !dst.write(reinterpret_cast<const char *>(bytes.get()), size_t(span)) ||
        !dst.commit()) {
        std::fprintf(stderr, "hexconv: cannot write %s\n", out);
        return 3;
    }
    std::printf("%08X\n", unsigned(img.lowest()));
    return 0;
}

int binToHex(const char *in, const char *out, uint32_t addr, bool crlf)
{
    Input src;
    if (!src.open(in)) {
        std::fprintf(stderr, "hexconv: cannot read %s\n", in);
        return 2;
    }
    Output dst;
    if (!dst.open(out)) {
        std::fprintf(stderr, "hexconv: cannot write %s\n", out);
        return 3;
    }
    const bool ok = ihex::writeHex386Stream(
        reinterpret_cast<const uint8_t *>(src.data), src.size, addr, crlf ? "\r\n" : "\n",
        [&](const char *p, size_t n) { return dst.write(p, n); });
    if (!ok || !dst.commit()) {
        std::fprintf(stderr, "hexconv: cannot write %s (or the image runs past 4 GiB)\n", out);
        return 3;
    }
    return 0;
}

#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "ihex2bin") == 0)
        return hexToBin(argv[2], argv[3]);
    if (argc >= 5 && std::strcmp(argv[1], "bin2ihex") == 0) {
        uint32_t addr = 0;
        if (!parseAddress(argv[4], addr))
            return usage();
        return binToHex(argv[2], argv[3], addr, argc >= 6 && std::strcmp(argv[5], "crlf") == 0);
    }
    return usage();
}
