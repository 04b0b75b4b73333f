// An ELF firmware file loaded from its mapping (as `convert` does) holds the same runs and
// file CRCs as the same file read into memory, whichever way its segments lie in the file:
// a run of one segment, a run joined from segments in or out of file order, a joined run
// whose largest part lies too near the start of the file to be viewed in place, and runs
// apart. The image outlives nothing it refers to: its runs are still read after the load,
// and saved as a binary image from where they lie.
#include "FirmwareFile.h"
#include "cbinop/save_stream.h"

#include "elf_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

namespace
{

using zcore::FileAccess;
using zcore::FirmwareFile;
using zcore::FirmwareImage;

struct Part {
    uint32_t addr;
    int size;
};

// The image the parts make at their addresses, holes 0xFF.
QByteArray expected(const std::vector<Part> &parts)
{
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Part &p : parts) {
        lo = std::min(lo, p.addr);
        hi = std::max(hi, p.addr + uint32_t(p.size));
    }
    QByteArray img(int(hi - lo), char(0xFF));
    for (size_t i = 0; i < parts.size(); ++i)
        img.replace(int(parts[i].addr - lo), parts[i].size,
                    testelf::codeBytes(parts[i].size, int(i) * 3 + 1));
    return img;
}

TEST(ElfFirmwareLoad, MappedLoadMatchesTheReadOneForEveryLayout)
{
    // The parts in file order; the header ends at 0x34, where the first part starts.
    const struct {
        const char *layout;
        std::vector<Part> parts;
        int runs;
    } cases[] = {
        {"one segment", {{0x08000000, 0x3000}}, 1},
        {"code then data after it, in file order", {{0x08000000, 0x3000}, {0x08003000, 0x10}}, 1},
        {"data after the code placed first in the file",
         {{0x08003000, 0x10}, {0x08000000, 0x3000}},
         1},
        {"small part ahead of the largest, in file order",
         {{0x08000000, 0x40}, {0x08000040, 0x3000}},
         1},
        // 0x40 bytes ahead of the largest, which lies at 0x34: no view can hold both.
        {"small part ahead of a largest one near the file's start",
         {{0x08000040, 0x3000}, {0x08000000, 0x40}},
         1},
        {"three parts, the largest in the middle",
         {{0x08000010, 0x2000}, {0x08002010, 0x30}, {0x08000000, 0x10}},
         1},
        {"two runs apart", {{0x08000000, 0x1000}, {0x08004000, 0x20}}, 2},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        testelf::ImageLayout layout;
        for (size_t i = 0; i < c.parts.size(); ++i)
            layout.segments.push_back({".part" + std::to_string(i), 1, 0x30000005, c.parts[i].addr,
                                       testelf::codeBytes(c.parts[i].size, int(i) * 3 + 1)});
        const QByteArray file = testelf::build(layout);
        const QString path = dir.filePath(QStringLiteral("fw.elf"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(file), file.size());
        }
        QString errors;
        auto err = [&errors](const QString &t) { errors += t; };
        std::optional<FirmwareImage> read =
            FirmwareFile::load(path, 0, err, true, FileAccess::Read);
        std::optional<FirmwareImage> mapped =
            FirmwareFile::load(path, 0, err, true, FileAccess::Mapped);
        ASSERT_TRUE(read && mapped) << errors.toStdString();
        ASSERT_EQ(mapped->segments.size(), c.runs);
        ASSERT_EQ(read->segments.size(), c.runs);
        for (int i = 0; i < c.runs; ++i) {
            EXPECT_EQ(mapped->segments[i].addr, read->segments[i].addr);
            EXPECT_TRUE(mapped->segments[i].data == read->segments[i].data) << "run " << i;
        }
        const uLong zlib =
            crc32(0, reinterpret_cast<const Bytef *>(file.constData()), uInt(file.size()));
        EXPECT_EQ(mapped->fileStandardCrc, zlib);
        EXPECT_EQ(read->fileStandardCrc, zlib);
        EXPECT_EQ(mapped->fileCrc, read->fileCrc);
        // A copy outlives the loaded image and still reads the file's bytes.
        FirmwareImage copy = *mapped;
        mapped.reset();
        ASSERT_TRUE(FirmwareFile::flatten(&copy, err));
        EXPECT_TRUE(copy.bytes == expected(c.parts));
        // Saved as a binary image from the runs where they lie (holes filled as written).
        const QString bin = dir.filePath(QStringLiteral("fw.bin"));
        ASSERT_TRUE(FirmwareFile::save(bin, copy.segments, zcore::FirmwareFormat::Binary, err))
            << errors.toStdString();
        QFile out(bin);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_TRUE(out.readAll() == expected(c.parts));
        // The file stays as it was: the joined runs were built in private pages.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == file);
    }
}

// A mapped binary or ELF file that another program cuts short after the load: the bytes
// written from the mapping (as `convert` writes them) or summed from it (as `crc` does) are
// zeros from the cut on. Each way of saving is cancelled by the check of the source, the old
// output stays whole and no temporary file is left; the sums see the change too.
TEST(ElfFirmwareLoad, AMappedFileCutShortAfterTheLoadCancelsTheSave)
{
    using zcore::FirmwareFormat;
    testelf::ImageLayout oneRun, twoRuns;
    oneRun.segments.push_back({".text", 1, 0x30000005, 0x08000000, testelf::codeBytes(0x40000, 1)});
    twoRuns.segments = oneRun.segments;
    twoRuns.segments.push_back({".data", 1, 0x30000005, 0x08080000, testelf::codeBytes(0x100, 2)});
    const QByteArray binary = testelf::codeBytes(0x40000, 3);
    const struct {
        const char *what;
        QByteArray input;
        const char *inName, *outName;
        FirmwareFormat out;
    } cases[] = {
        {"binary to HEX", binary, "fw.bin", "out.hex", FirmwareFormat::IntelHex},
        {"binary to binary", binary, "fw.bin", "out.bin", FirmwareFormat::Binary},
        {"ELF runs apart to binary", testelf::build(twoRuns), "fw.elf", "out.bin",
         FirmwareFormat::Binary},
        {"ELF to S-records", testelf::build(oneRun), "fw.elf", "out.s37", FirmwareFormat::SRecord},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString in = dir.filePath(QString::fromLatin1(c.inName));
        const QString out = dir.filePath(QString::fromLatin1(c.outName));
        for (const auto &[path, bytes] :
             {std::pair{in, c.input}, {out, QByteArray("old output")}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        QString errors;
        auto err = [&errors](const QString &t) { errors += t; };
        const auto img = FirmwareFile::load(in, 0x08000000, err, false, FileAccess::Mapped);
        ASSERT_TRUE(img && img->mapping) << errors.toStdString();
        EXPECT_TRUE(FirmwareFile::changedText(*img, in).isEmpty());
        ASSERT_TRUE(QFile::resize(in, 0x1000));
        {
            const save_stream::SourceCheck intact(
                [&] { return FirmwareFile::changedText(*img, in); });
            EXPECT_FALSE(FirmwareFile::save(out, img->segments, c.out, err));
        }
        EXPECT_TRUE(errors.contains(QStringLiteral("%1 changed while it was read.").arg(in)))
            << errors.toStdString();
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old output"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
    // The sums of a file loaded whole, then cut: the flattened data read after the cut.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("fw.bin"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(binary) == binary.size());
    }
    QString errors;
    auto err = [&errors](const QString &t) { errors += t; };
    auto img = FirmwareFile::load(in, 0x08000000, err, true, FileAccess::Mapped);
    ASSERT_TRUE(img) << errors.toStdString();
    ASSERT_TRUE(QFile::resize(in, 0x1000));
    ASSERT_TRUE(FirmwareFile::flatten(&*img, err));
    EXPECT_NE(FirmwareFile::standardCrc(img->bytes), img->fileStandardCrc);
    EXPECT_EQ(FirmwareFile::changedText(*img, in),
              QStringLiteral("%1 changed while it was read.").arg(in));
}

} // namespace
