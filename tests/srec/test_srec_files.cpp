// S-record files as the programs load and save them, against srec_cat and objcopy: files
// those tools write (several read blocks long, LF and CR LF, holes, every address width)
// load as the image they were written from, with the file's CRCs of one read of the whole
// file; a fault late in a file names its line; the size limit counts the data, not the
// text; and what we save, both tools read as the image.
#include "FirmwareFile.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace
{

using zcore::FirmwareFile;
using zcore::FirmwareFormats;
using zcore::FirmwareSegment;
using zcore::FirmwareSegments;

class SrecFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    static QByteArray random(int n, quint32 seed)
    {
        QByteArray b(n, Qt::Uninitialized);
        QRandomGenerator g(seed);
        for (char &c : b)
            c = char(g.generate());
        return b;
    }
    static bool write(const QString &p, const QByteArray &b)
    {
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
    }
    static QByteArray read(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs a peer tool; its exit code (-1 when it did not run to its end).
    static int run(const char *env, const QStringList &args)
    {
        QProcess p;
        p.start(qEnvironmentVariable(env), args);
        if (!p.waitForFinished(120000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static QString hex(quint32 v) { return QStringLiteral("0x%1").arg(v, 0, 16); }
};

TEST_F(SrecFiles, FilesOfSrecCatAndObjcopyLoadAsTheirImage)
{
    // About 2 MiB of text: the file is read through more than one window.
    const QByteArray img = random(700 * 1024 + 7, 1);
    const QByteArray small = random(1000, 2);
    ASSERT_TRUE(write(path("img.bin"), img));
    ASSERT_TRUE(write(path("small.bin"), small));
    struct Made {
        const char *name;
        const char *tool;
        QStringList args;
        FirmwareSegments want;
    };
    const QString in = path("img.bin"), sm = path("small.bin");
    const Made made[] = {
        {"objcopy.srec",
         "OBJCOPY",
         {"-I", "binary", "-O", "srec", "--change-addresses", "0x08000000", in,
          path("objcopy.srec")},
         {{0x08000000, img}}},
        {"lf.s37",
         "SREC_CAT",
         {in, "-binary", "-offset", "0x08000000", "-o", path("lf.s37"), "-motorola"},
         {{0x08000000, img}}},
        {"crlf.s28",
         "SREC_CAT",
         {in, "-binary", "-offset", "0x10000", "-o", path("crlf.s28"), "-motorola",
          "-address-length=3", "-line-termination=crlf"},
         {{0x10000, img}}},
        // Two runs with a hole, 16-bit addresses.
        {"holes.s19",
         "SREC_CAT",
         {sm, "-binary", "-offset", "0x100", sm, "-binary", "-offset", "0x8000", "-o",
          path("holes.s19"), "-motorola", "-address-length=2"},
         {{0x100, small}, {0x8000, small}}},
    };
    for (const Made &m : made) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(run(m.tool, m.args), 0);
        const QString p = path(QString::fromLatin1(m.name));
        QString errors;
        const auto got = FirmwareFile::load(p, 0, [&](const QString &t) { errors += t; });
        ASSERT_TRUE(got) << errors.toStdString();
        EXPECT_EQ(got->format, zcore::FirmwareFormat::SRecord);
        ASSERT_EQ(got->segments.size(), m.want.size());
        for (int i = 0; i < m.want.size(); ++i) {
            EXPECT_EQ(got->segments[i].addr, m.want[i].addr);
            EXPECT_TRUE(got->segments[i].data == m.want[i].data);
        }
        const QByteArray text = read(p);
        EXPECT_EQ(got->fileStandardCrc,
                  quint32(crc32(0, reinterpret_cast<const Bytef *>(text.constData()),
                                uInt(text.size()))));
        EXPECT_EQ(got->fileCrc, FirmwareFile::crc(text));
        // The same data records in reverse order: the runs are put in address order.
        QList<QByteArray> head, data, tail;
        for (const QByteArray &l : text.split('\n')) {
            const bool isData = l.startsWith("S1") || l.startsWith("S2") || l.startsWith("S3");
            (isData ? data : data.isEmpty() ? head : tail).append(l);
        }
        std::reverse(data.begin(), data.end());
        ASSERT_TRUE(write(path("reversed.srec"), (head + data + tail).join('\n')));
        const auto reversed = FirmwareFile::load(path("reversed.srec"), 0, nullptr, false);
        ASSERT_TRUE(reversed);
        EXPECT_TRUE(reversed->segments.size() == got->segments.size() &&
                    reversed->segments.first().data == got->segments.first().data &&
                    reversed->segments.last().data == got->segments.last().data);
        // The same file without its last line end.
        QByteArray cut = text;
        while (cut.endsWith('\n') || cut.endsWith('\r'))
            cut.chop(1);
        ASSERT_TRUE(write(path("cut.srec"), cut));
        const auto again = FirmwareFile::load(path("cut.srec"), 0, nullptr, false);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->segments.size() == got->segments.size() &&
                    again->segments.last().data == got->segments.last().data);
    }
}

TEST_F(SrecFiles, AFaultLateInALongFileNamesItsLine)
{
    ASSERT_TRUE(write(path("img.bin"), random(400 * 1024, 3)));
    ASSERT_EQ(run("OBJCOPY", {"-I", "binary", "-O", "srec", "--change-addresses", "0x08000000",
                              path("img.bin"), path("good.srec")}),
              0);
    QList<QByteArray> lines = read(path("good.srec")).split('\n');
    ASSERT_GT(lines.size(), 10000);
    const struct {
        const char *name;
        int line; // 0-based, from the end when negative
        char digit;
        const char *says;
    } faults[] = {
        {"checksum", -10, 'X', "checksum error"},
        {"digit", -5, 'G', "not a hex digit"},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        QList<QByteArray> bad = lines;
        const int at = f.line < 0 ? bad.size() + f.line : f.line;
        QByteArray &l = bad[at];
        const int last = l.endsWith('\r') ? l.size() - 2 : l.size() - 1;
        if (f.digit == 'X')
            l[last] = l[last] == '0' ? '1' : '0';
        else
            l[14] = f.digit;
        ASSERT_TRUE(write(path("bad.srec"), bad.join('\n')));
        QString errors;
        EXPECT_FALSE(
            FirmwareFile::load(path("bad.srec"), 0, [&](const QString &t) { errors += t; }));
        EXPECT_TRUE(errors.contains(QStringLiteral("line %1").arg(at + 1)) &&
                    errors.contains(QLatin1String(f.says)))
            << errors.toStdString();
    }
}

TEST_F(SrecFiles, TheSizeLimitCountsTheDataNotTheText)
{
    const QByteArray img = random(3000, 4);
    ASSERT_TRUE(write(path("img.bin"), img));
    ASSERT_EQ(run("OBJCOPY", {"-I", "binary", "-O", "srec", path("img.bin"), path("img.srec")}), 0);
    // About 8,800 characters of text for 3,000 data bytes.
    FirmwareSegments segs;
    QString why;
    ASSERT_TRUE(FirmwareFormats::readSRecordFile(path("img.srec"), 3000, &segs, &why))
        << why.toStdString();
    ASSERT_EQ(segs.size(), 1);
    EXPECT_TRUE(segs[0].data == img);
    EXPECT_FALSE(FirmwareFormats::readSRecordFile(path("img.srec"), 2999, &segs, &why));
    EXPECT_TRUE(why.contains(QLatin1String("too large"))) << why.toStdString();
}

TEST_F(SrecFiles, SavedSRecordsReadAsTheImageBySrecCatAndObjcopy)
{
    // Long enough for many of the writer's blocks, and a second run far away.
    const QByteArray a = random(200 * 1024 + 3, 5), b = random(77, 6);
    const FirmwareSegments segs = {{0x08000000, a}, {0x08100000, b}};
    ASSERT_TRUE(FirmwareFile::save(path("ours.srec"), segs, zcore::FirmwareFormat::SRecord,
                                   [](const QString &t) { ADD_FAILURE() << t.toStdString(); }));
    QByteArray want = a;
    want.append(QByteArray(int(0x08100000 - 0x08000000 - a.size()), char(0xFF)));
    want.append(b);
    ASSERT_EQ(run("OBJCOPY", {"-I", "srec", "-O", "binary", "--gap-fill", "0xFF", path("ours.srec"),
                              path("objcopy.bin")}),
              0);
    EXPECT_TRUE(read(path("objcopy.bin")) == want);
    ASSERT_EQ(run("SREC_CAT", {path("ours.srec"), "-motorola", "-fill", "0xFF", "0x08000000",
                               hex(0x08100000 + quint32(b.size())), "-offset", "-0x08000000", "-o",
                               path("srec_cat.bin"), "-binary"}),
              0);
    EXPECT_TRUE(read(path("srec_cat.bin")) == want);
}

} // namespace
