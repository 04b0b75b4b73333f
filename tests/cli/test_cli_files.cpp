// The file commands, which need no probe, against srec_cat and zlib.
#include "cli_fixture.h"

#include <zlib.h>

namespace
{

class CliFiles : public CliTest
{
protected:
    // Without any installation: the file commands must not need one.
    CliRun files(const QStringList &args)
    {
        QFile::remove(cfg + QStringLiteral("/SEGGER/J-Link.ini"));
        return cli(args);
    }
    CliRun srec(const QStringList &args) { return runProgram(srecCat(), args); }
};

#define REQUIRE_SREC()                                                                             \
    do {                                                                                           \
        if (srecCat().isEmpty())                                                                   \
            GTEST_SKIP() << "srec_cat is not installed";                                           \
    } while (0)

TEST_F(CliFiles, ConvertBothWaysAgreesWithSrecCat)
{
    REQUIRE_SREC();
    const QByteArray data = pattern(0x1234, 11);
    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), data));
    const CliRun toHex = files({QStringLiteral("convert"), path(QStringLiteral("a.bin")),
                                path(QStringLiteral("a.hex")), QStringLiteral("--addr"),
                                QStringLiteral("0x08010000")});
    EXPECT_EXIT_CODE(toHex, 0);
    // srec_cat reads our HEX as the bytes at that address.
    EXPECT_EXIT_CODE(
        srec({path(QStringLiteral("a.hex")), QStringLiteral("-intel"), QStringLiteral("-offset"),
              QStringLiteral("-0x08010000"), QStringLiteral("-o"), path(QStringLiteral("s.bin")),
              QStringLiteral("-binary")}),
        0);
    EXPECT_EQ(readAll(path(QStringLiteral("s.bin"))), data);
    // And we read srec_cat's HEX (with a hole) as srec_cat does.
    EXPECT_EXIT_CODE(
        srec({path(QStringLiteral("a.bin")), QStringLiteral("-binary"), QStringLiteral("-crop"),
              QStringLiteral("0"), QStringLiteral("0x100"), QStringLiteral("-offset"),
              QStringLiteral("0x08000000"), path(QStringLiteral("a.bin")),
              QStringLiteral("-binary"), QStringLiteral("-crop"), QStringLiteral("0x200"),
              QStringLiteral("0x1234"), QStringLiteral("-offset"), QStringLiteral("0x08000000"),
              QStringLiteral("-o"), path(QStringLiteral("b.hex")), QStringLiteral("-intel")}),
        0);
    EXPECT_EXIT_CODE(files({QStringLiteral("convert"), path(QStringLiteral("b.hex")),
                            path(QStringLiteral("b.bin"))}),
                     0);
    QByteArray expect = data;
    for (int i = 0x100; i < 0x200; ++i)
        expect[i] = char(0xFF);
    EXPECT_EQ(readAll(path(QStringLiteral("b.bin"))), expect);
    // A binary file is converted from its mapping: onto itself it stays as it was, and an
    // empty one (which does not map) gives a file without data.
    EXPECT_EXIT_CODE(files({QStringLiteral("convert"), path(QStringLiteral("b.bin")),
                            path(QStringLiteral("b.bin"))}),
                     0);
    EXPECT_EQ(readAll(path(QStringLiteral("b.bin"))), expect);
    ASSERT_TRUE(writeAll(path(QStringLiteral("e.bin")), QByteArray()));
    EXPECT_EXIT_CODE(files({QStringLiteral("convert"), path(QStringLiteral("e.bin")),
                            path(QStringLiteral("e.hex"))}),
                     0);
    EXPECT_EQ(readAll(path(QStringLiteral("e.hex"))), QByteArray(":00000001FF\r\n"));
}

TEST_F(CliFiles, MergeFillsTheGapsAndCrcAgreesWithZlib)
{
    const QByteArray a = pattern(0x300, 12);
    const QByteArray b = pattern(0x80, 13);
    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), a));
    ASSERT_TRUE(writeAll(path(QStringLiteral("b.bin")), b));
    const CliRun m = files({QStringLiteral("merge"), path(QStringLiteral("m.bin")),
                            path(QStringLiteral("a.bin")) + QStringLiteral("@0x08000000"),
                            path(QStringLiteral("b.bin")) + QStringLiteral("@0x08000400"),
                            QStringLiteral("--json")});
    EXPECT_EXIT_CODE(m, 0);
    const QByteArray merged = a + QByteArray(0x100, char(0xFF)) + b;
    EXPECT_EQ(readAll(path(QStringLiteral("m.bin"))), merged);
    // Overlapping parts are refused.
    EXPECT_EXIT_CODE(files({QStringLiteral("merge"), path(QStringLiteral("n.bin")),
                            path(QStringLiteral("a.bin")) + QStringLiteral("@0x08000000"),
                            path(QStringLiteral("b.bin")) + QStringLiteral("@0x08000200")}),
                     1);

    const CliRun c =
        files({QStringLiteral("crc"), path(QStringLiteral("m.bin")), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(c, 0);
    // The standard CRC-32, as zlib computes it.
    const quint32 z =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(merged.constData()), uInt(merged.size())));
    const QJsonObject f = c.json().value("files").toArray().first().toObject();
    EXPECT_EQ(f.value("crc_data").toString(),
              QStringLiteral("0x%1").arg(z, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"));
    EXPECT_EQ(m.json().value("crc").toString(), f.value("crc_data").toString());

    // A file large enough to be read by parts at once (cut unevenly): both CRCs of the
    // file, and the data's, as zlib computes them over the whole file.
    QByteArray big = pattern((5 << 20) + 3, 14);
    for (int i = 0; i < big.size(); i += 4093)
        big[i] = char(i >> 12);
    ASSERT_TRUE(writeAll(path(QStringLiteral("big.bin")), big));
    const CliRun cb =
        files({QStringLiteral("crc"), path(QStringLiteral("big.bin")), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(cb, 0);
    const QString zBig = QStringLiteral("0x%1").arg(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(big.constData()), uInt(big.size()))), 8,
        16, QLatin1Char('0'));
    const QJsonObject fb = cb.json().value("files").toArray().first().toObject();
    EXPECT_EQ(fb.value("crc_data").toString().toLower(), zBig);
    EXPECT_EQ(fb.value("crc_file").toString().toLower(), zBig);
    EXPECT_EQ(fb.value("size").toInt(), big.size());
}

TEST_F(CliFiles, TheCommandLineNeedsNoWidgets)
{
    // readelf's list of the libraries the program needs: the core without widgets only.
    const CliRun r = runProgram(QStringLiteral("readelf"),
                                {QStringLiteral("-d"), qEnvironmentVariable("ZELVO_CLI")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("libravelkit_base.so")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("libQt5Core.so")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("libQt5Widgets")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("[libravelkit.so]")) << r.out.toStdString();
    const CliRun base =
        runProgram(QStringLiteral("readelf"),
                   {QStringLiteral("-d"), qEnvironmentVariable("ZELVO_DIST_DIR") +
                                              QStringLiteral("/libravelkit_base.so")});
    ASSERT_EQ(base.code, 0) << base.err.toStdString();
    EXPECT_TRUE(base.out.contains("libQt5Core.so")) << base.out.toStdString();
    EXPECT_FALSE(base.out.contains("libQt5Widgets")) << base.out.toStdString();
}

} // namespace
