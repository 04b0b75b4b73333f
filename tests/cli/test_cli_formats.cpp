// Firmware formats on the command line: ELF built here by arm-none-eabi-gcc against
// objcopy, S-records against srec_cat, files spanning several banks, merge at the files'
// own addresses against srec_cat's merge, and the standard CRC-32 against zlib.
#include "cli_fixture.h"

#include <zlib.h>

namespace
{

const char kFirmwareC[] = R"(
typedef unsigned int u32;
extern u32 _estack;
void Reset_Handler(void);
__attribute__((section(".vectors"), used)) const void *vectors[2] = {&_estack, Reset_Handler};
const u32 table[48] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};
u32 counter = 0x12345678u;
char greeting[24] = "initialised data";
u32 zeroed[8];
void Reset_Handler(void)
{
    for (;;)
        counter += table[counter & 15] + (u32)greeting[counter & 7] + zeroed[counter & 7];
}
)";

const char kLinkerScript[] = R"(
MEMORY
{
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 16K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 4K
}
_estack = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
  .data : { *(.data*) . = ALIGN(4); } > RAM AT > FLASH
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
}
)";

quint32 zlibCrc(const QByteArray &d)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(d.constData()), uInt(d.size())));
}

QString crcText(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

class CliFormats : public CliTest
{
protected:
    CliRun srec(const QStringList &args) { return runProgram(srecCat(), args); }
    CliRun tool(const char *env, const QStringList &args)
    {
        return runProgram(qEnvironmentVariable(env), args);
    }
    // The test firmware as an ELF file, and objcopy's binary image of it.
    bool buildElf(QString *elf, QByteArray *objcopyBin)
    {
        if (qEnvironmentVariable("ARM_GCC").isEmpty() ||
            qEnvironmentVariable("ARM_OBJCOPY").isEmpty())
            return false;
        EXPECT_TRUE(writeAll(path(QStringLiteral("fw.c")), kFirmwareC));
        EXPECT_TRUE(writeAll(path(QStringLiteral("fw.ld")), kLinkerScript));
        *elf = path(QStringLiteral("fw.elf"));
        const CliRun cc =
            tool("ARM_GCC", {QStringLiteral("-mcpu=cortex-m0"), QStringLiteral("-mthumb"),
                             QStringLiteral("-O1"), QStringLiteral("-nostdlib"),
                             QStringLiteral("-T"), path(QStringLiteral("fw.ld")),
                             path(QStringLiteral("fw.c")), QStringLiteral("-o"), *elf});
        EXPECT_EXIT_CODE(cc, 0);
        const CliRun oc = tool("ARM_OBJCOPY", {QStringLiteral("-O"), QStringLiteral("binary"), *elf,
                                               path(QStringLiteral("objcopy.bin"))});
        EXPECT_EXIT_CODE(oc, 0);
        *objcopyBin = readAll(path(QStringLiteral("objcopy.bin")));
        return cc.code == 0 && oc.code == 0 && !objcopyBin->isEmpty();
    }
    // A file of HEX records at their addresses, written by srec_cat from binary parts.
    bool hexOf(const QString &out, const QVector<QPair<quint32, QByteArray>> &parts)
    {
        QStringList args;
        for (int i = 0; i < parts.size(); ++i) {
            const QString p = path(QStringLiteral("part%1.bin").arg(i));
            writeAll(p, parts[i].second);
            args << p << QStringLiteral("-binary") << QStringLiteral("-offset")
                 << QStringLiteral("0x%1").arg(parts[i].first, 0, 16);
        }
        args << QStringLiteral("-o") << out << QStringLiteral("-intel");
        const CliRun r = srec(args);
        EXPECT_EXIT_CODE(r, 0);
        return r.code == 0;
    }
};

#define REQUIRE_SREC()                                                                             \
    do {                                                                                           \
        if (srecCat().isEmpty())                                                                   \
            GTEST_SKIP() << "srec_cat is not installed";                                           \
    } while (0)

TEST_F(CliFormats, ElfIsReadAsObjcopyMakesItsBinaryAndIsProgrammed)
{
    QString elf;
    QByteArray ref;
    if (!buildElf(&elf, &ref))
        GTEST_SKIP() << "arm-none-eabi-gcc is not installed";
    // .data is loaded after .text: objcopy's image holds both.
    ASSERT_TRUE(ref.contains("initialised data"));
    EXPECT_EXIT_CODE(cli({QStringLiteral("convert"), elf, path(QStringLiteral("ours.bin"))}), 0);
    EXPECT_EQ(readAll(path(QStringLiteral("ours.bin"))), ref);

    // Whatever the name: the content tells the format.
    QFile::copy(elf, path(QStringLiteral("FIRMWARE.IMG")));
    const CliRun c = cli(
        {QStringLiteral("crc"), path(QStringLiteral("FIRMWARE.IMG")), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(c, 0);
    const QJsonObject f = c.json().value("files").toArray().first().toObject();
    EXPECT_EQ(f.value("format").toString(), "ELF");
    EXPECT_EQ(f.value("addr").toString(), "0x08000000");
    EXPECT_EQ(f.value("crc_data").toString(), crcText(zlibCrc(ref)));

    // objcopy's S-records of the same file read as the same bytes; ours read by srec_cat too.
    if (!srecCat().isEmpty()) {
        EXPECT_EXIT_CODE(tool("ARM_OBJCOPY", {QStringLiteral("-O"), QStringLiteral("srec"), elf,
                                              path(QStringLiteral("objcopy.srec"))}),
                         0);
        EXPECT_EXIT_CODE(cli({QStringLiteral("convert"), path(QStringLiteral("objcopy.srec")),
                              path(QStringLiteral("from-srec.bin"))}),
                         0);
        EXPECT_EQ(readAll(path(QStringLiteral("from-srec.bin"))), ref);
        EXPECT_EXIT_CODE(cli({QStringLiteral("convert"), elf, path(QStringLiteral("ours.S37"))}),
                         0);
        EXPECT_EXIT_CODE(
            srec({path(QStringLiteral("ours.S37")), QStringLiteral("-motorola"),
                  QStringLiteral("-offset"), QStringLiteral("-0x08000000"), QStringLiteral("-o"),
                  path(QStringLiteral("srec_cat.bin")), QStringLiteral("-binary")}),
            0);
        EXPECT_EQ(readAll(path(QStringLiteral("srec_cat.bin"))), ref);
    }

    EXPECT_EXIT_CODE(cliOn({QStringLiteral("program"), elf, QStringLiteral("--verify")}), 0);
    EXPECT_EQ(dump(0x08000000, ref.size()), ref);
}

TEST_F(CliFormats, SRecordsOfEveryAddressWidthFromSrecCat)
{
    REQUIRE_SREC();
    const QByteArray data = pattern(0x345, 21);
    ASSERT_TRUE(writeAll(path(QStringLiteral("d.bin")), data));
    // S1 (16-bit), S2 (24-bit) and S3 (32-bit) addresses, with and without an end record.
    const struct {
        quint32 addr;
        const char *width;
        const char *name;
    } cases[] = {{0x100, "2", "a.s19"}, {0x12000, "3", "b.s28"}, {0x08001000, "4", "c.mot"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QString s = path(QString::fromLatin1(k.name));
        EXPECT_EXIT_CODE(srec({path(QStringLiteral("d.bin")), QStringLiteral("-binary"),
                               QStringLiteral("-offset"), QStringLiteral("0x%1").arg(k.addr, 0, 16),
                               QStringLiteral("-execution-start-address"),
                               QStringLiteral("0x%1").arg(k.addr, 0, 16), QStringLiteral("-o"), s,
                               QStringLiteral("-motorola"),
                               QStringLiteral("-address-length=") + QString::fromLatin1(k.width)}),
                         0);
        const CliRun c = cli({QStringLiteral("crc"), s, QStringLiteral("--json")});
        EXPECT_EXIT_CODE(c, 0);
        const QJsonObject f = c.json().value("files").toArray().first().toObject();
        EXPECT_EQ(f.value("format").toString(), "S-record");
        EXPECT_EQ(f.value("addr").toString(), QStringLiteral("0x%1")
                                                  .arg(k.addr, 8, 16, QLatin1Char('0'))
                                                  .toUpper()
                                                  .replace("0X", "0x"));
        EXPECT_EQ(f.value("crc_data").toString(), crcText(zlibCrc(data)));
    }
}

TEST_F(CliFormats, BrokenFilesAreRefusedNamingTheLineOrOffset)
{
    const struct {
        const char *name;
        QByteArray text;
        const char *says;
    } cases[] = {
        {"sum.srec", "S0030000FC\nS1130000000102030405060708090A0B0C0D0E0F00\n",
         "line 2: checksum error"},
        {"s4.srec", "S0030000FC\nS4030000FC\n", "line 2"},
        {"odd.srec", "S0030000FC\nS10400000\n", "line 2"},
        {"count.srec", "S0030000FC\nS107000001020304EE\nS5030002FA\n", "line 3"},
        {"twice.srec", "S0030000FC\nS107000001020304EE\nS107000201020304EC\n",
         "data given twice at address 0x00000002"},
        {"after.srec", "S0030000FC\nS9030000FC\nS107000001020304EE\n", "line 3"},
        {"short.hex", ":020000040800F2\n:10000000000102\n:00000001FF\n", "line 2"},
        {"notes.txt", "nothing to see", "Format error"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(writeAll(path(QString::fromLatin1(k.name)), k.text));
        const CliRun r = cli({QStringLiteral("crc"), path(QString::fromLatin1(k.name))});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(k.says))) << r.err.toStdString();
    }
    QString elf;
    QByteArray ref;
    if (!buildElf(&elf, &ref))
        return;
    QByteArray bytes = readAll(elf);
    QByteArray wide = bytes;
    wide[4] = 2; // the 64-bit class
    ASSERT_TRUE(writeAll(path(QStringLiteral("wide.elf")), wide));
    CliRun r = cli({QStringLiteral("crc"), path(QStringLiteral("wide.elf"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("offset 4")) << r.err.toStdString();
    // Cut short inside the segments' data.
    ASSERT_TRUE(writeAll(path(QStringLiteral("cut.elf")), bytes.left(0x1040)));
    r = cli({QStringLiteral("crc"), path(QStringLiteral("cut.elf"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("offset")) << r.err.toStdString();
    // convert reads the file from its mapping: the same checks refuse it, with the same
    // words, and nothing is written.
    for (const char *name : {"wide.elf", "cut.elf"}) {
        SCOPED_TRACE(name);
        const CliRun c = cli({QStringLiteral("crc"), path(QString::fromLatin1(name))});
        const CliRun v = cli({QStringLiteral("convert"), path(QString::fromLatin1(name)),
                              path(QStringLiteral("refused.bin"))});
        EXPECT_EQ(v.code, 1);
        EXPECT_EQ(v.err, c.err);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("refused.bin"))));
    }
}

TEST_F(CliFormats, MergePlacesFilesAtTheirOwnAddressesAsSrecCatDoes)
{
    REQUIRE_SREC();
    const QByteArray a = pattern(0x300, 31), b = pattern(0x81, 32), boot = pattern(0x40, 33);
    ASSERT_TRUE(hexOf(path(QStringLiteral("app.hex")), {{0x08001000, a}}));
    ASSERT_TRUE(hexOf(path(QStringLiteral("data.hex")), {{0x08000400, b}}));
    ASSERT_TRUE(writeAll(path(QStringLiteral("boot.bin")), boot));
    // Any order; a HEX file keeps its addresses, the binary goes to its @ADDR.
    const CliRun m = cli({QStringLiteral("merge"), path(QStringLiteral("all.hex")),
                          path(QStringLiteral("app.hex")),
                          path(QStringLiteral("boot.bin")) + QStringLiteral("@0x08000000"),
                          path(QStringLiteral("data.hex")), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(m, 0);
    EXPECT_EXIT_CODE(
        srec({path(QStringLiteral("data.hex")), QStringLiteral("-intel"),
              path(QStringLiteral("app.hex")), QStringLiteral("-intel"),
              path(QStringLiteral("boot.bin")), QStringLiteral("-binary"),
              QStringLiteral("-offset"), QStringLiteral("0x08000000"), QStringLiteral("-o"),
              path(QStringLiteral("ref.hex")), QStringLiteral("-intel")}),
        0);
    EXPECT_EXIT_CODE(cli({QStringLiteral("convert"), path(QStringLiteral("all.hex")),
                          path(QStringLiteral("all.bin"))}),
                     0);
    EXPECT_EXIT_CODE(cli({QStringLiteral("convert"), path(QStringLiteral("ref.hex")),
                          path(QStringLiteral("ref.bin"))}),
                     0);
    const QByteArray merged = readAll(path(QStringLiteral("all.bin")));
    EXPECT_EQ(merged, readAll(path(QStringLiteral("ref.bin"))));
    EXPECT_EQ(merged.mid(0x1000, a.size()), a);
    EXPECT_EQ(m.json().value("crc").toString(), crcText(zlibCrc(merged)));

    // +OFFSET moves a file with addresses; the moved copy then overlaps the other file.
    CliRun r = cli({QStringLiteral("merge"), path(QStringLiteral("x.hex")),
                    path(QStringLiteral("data.hex")) + QStringLiteral("+0xC00"),
                    path(QStringLiteral("app.hex"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("data.hex")) &&
                r.err.contains(QStringLiteral("app.hex")) &&
                r.err.contains(QStringLiteral("[0x08001000, 0x08001081)")))
        << r.err.toStdString();
    // @ADDR is for binary files only; a binary file needs one.
    r = cli({QStringLiteral("merge"), path(QStringLiteral("x.hex")),
             path(QStringLiteral("app.hex")) + QStringLiteral("@0x08004000"),
             path(QStringLiteral("data.hex"))});
    EXPECT_EQ(r.code, 1);
    r = cli({QStringLiteral("merge"), path(QStringLiteral("x.hex")),
             path(QStringLiteral("boot.bin")), path(QStringLiteral("data.hex"))});
    EXPECT_EQ(r.code, 1);
}

TEST_F(CliFormats, CrcIsTheStandardOneAndSeesLeadingZeros)
{
    const QByteArray d = pattern(0x777, 41);
    ASSERT_TRUE(writeAll(path(QStringLiteral("d.bin")), d));
    ASSERT_TRUE(writeAll(path(QStringLiteral("z.bin")), QByteArray(4, '\0') + d));
    const CliRun c = cli({QStringLiteral("crc"), path(QStringLiteral("d.bin")),
                          path(QStringLiteral("z.bin")), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(c, 0);
    const QJsonArray files = c.json().value("files").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value("crc_data").toString(), crcText(zlibCrc(d)));
    EXPECT_EQ(files[1].toObject().value("crc_data").toString(),
              crcText(zlibCrc(QByteArray(4, '\0') + d)));
    EXPECT_NE(files[0].toObject().value("crc_data"), files[1].toObject().value("crc_data"));
    // The programmer's own CRC is there as well, labelled.
    EXPECT_TRUE(c.out.isEmpty() || files[0].toObject().contains("programmer_crc_data"));
}

TEST_F(CliFormats, OneHexOverMainFlashAndEepromProgramsBothBanks)
{
    REQUIRE_SREC();
    const QByteArray flash = pattern(0x300, 51), eeprom = pattern(0x30, 52);
    const QString hex = path(QStringLiteral("both.hex"));
    ASSERT_TRUE(hexOf(hex, {{0x08000000, flash}, {0x0C000010, eeprom}}));
    const CliRun r = cliOn({QStringLiteral("program"), hex, QStringLiteral("--verify")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_TRUE(r.err.contains("Main Flash") && r.err.contains("EEPROM")) << r.err.toStdString();
    EXPECT_EQ(dump(0x08000000, flash.size()), flash);
    EXPECT_EQ(dump(0x0C000010, eeprom.size()), eeprom);
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("verify"), hex}), 0);

    // Data outside every bank is refused, naming the range; nothing is programmed.
    const QString outside = path(QStringLiteral("outside.hex"));
    ASSERT_TRUE(hexOf(outside, {{0x08000000, pattern(0x10, 53)}, {0x30000000, eeprom}}));
    const CliRun o = cliOn({QStringLiteral("program"), outside});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("[0x30000000, 0x30000030)")) << o.err.toStdString();
    EXPECT_EQ(dump(0x08000000, flash.size()), flash);
}

} // namespace

namespace
{

struct CrcCase {
    const char *chip;   // the simulated chip
    const char *device; // the device the command line is given (its core runs the CRC)
    int size;           // main flash
    int sector;
    int step; // every step-th sector is tried
};

class CliCrcVerify : public CliTest, public ::testing::WithParamInterface<CrcCase>
{
public:
    QString chip() const override { return QString::fromLatin1(GetParam().chip); }
};

// One bit flipped by the simulator in a sector is found by the CRC the target computes, at
// its address; the full read-back names the same address.
TEST_P(CliCrcVerify, OneFlippedBitInAnySectorIsFoundAtItsAddress)
{
    const CrcCase &k = GetParam();
    const QString dev = QString::fromLatin1(k.device);
    const QByteArray image = pattern(k.size, 61);
    const QString bin = path(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeAll(bin, image));
    const CliRun p = cli({QStringLiteral("-d"), dev, QStringLiteral("program"), bin,
                          QStringLiteral("--verify"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(p, 0);
    EXPECT_EQ(p.json().value("verify").toString(), "crc");
    EXPECT_TRUE(p.json().value("verify_seconds").isDouble());

    for (int s = 0; s < k.size / k.sector; s += k.step) {
        // A bit somewhere inside the sector, not at its edges only.
        const int off = s * k.sector + (s * 37 + 5) % k.sector;
        SCOPED_TRACE(off);
        QByteArray flipped(1, char(image[off] ^ char(1 << (s % 8))));
        const QString one = path(QStringLiteral("one.bin"));
        ASSERT_TRUE(writeAll(one, flipped));
        const QString at = QStringLiteral("0x%1")
                               .arg(0x08000000 + off, 8, 16, QLatin1Char('0'))
                               .toUpper()
                               .replace("0X", "0x");
        ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, at, one}));
        const CliRun v = cli({QStringLiteral("-d"), dev, QStringLiteral("verify"), bin});
        EXPECT_EQ(v.code, 5) << v.err.toStdString();
        EXPECT_TRUE(v.err.contains(QStringLiteral("Verify failed at ") + at))
            << v.err.toStdString();
        if (s == 0) {
            const CliRun r = cli({QStringLiteral("-d"), dev, QStringLiteral("verify"), bin,
                                  QStringLiteral("--verify=readback"), QStringLiteral("--json")});
            EXPECT_EQ(r.code, 5);
            EXPECT_EQ(r.json().value("verify").toString(), "readback");
            EXPECT_TRUE(r.err.contains(QStringLiteral("Verify failed at ") + at))
                << r.err.toStdString();
        }
        ASSERT_TRUE(writeAll(one, image.mid(off, 1)));
        ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, at, one}));
    }
    EXPECT_EXIT_CODE(cli({QStringLiteral("-d"), dev, QStringLiteral("verify"), bin}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cores, CliCrcVerify,
    ::testing::Values(CrcCase{"Zelvo32V103", "Zelvo32V103", 0x20000, 0x800, 1},
                      CrcCase{"Zelvo32M0A", "Zelvo32M0A", 0x4000, 0x80, 9},
                      CrcCase{"Zelvo32V103", "Zelvo32V103N205", 0x20000, 0x800, 7}),
    [](const ::testing::TestParamInfo<CrcCase> &i) { return std::string(i.param.device); });

} // namespace

namespace
{

class CliSkipUnchanged : public CliTest
{
public:
    QString chip() const override { return QStringLiteral("Zelvo32V103"); }
    QString stats()
    {
        const CliRun r =
            runProgram(qEnvironmentVariable("ZELVO_SIMTOOL"), {QStringLiteral("stats"), jlink});
        return r.out;
    }
};

// Programming again compares the sectors' CRCs on the target first and writes only the
// sectors that differ; the partial sectors at the data's edges are always written.
TEST_F(CliSkipUnchanged, OnlyDifferingSectorsAreProgrammed)
{
    const QByteArray image = pattern(0x20000, 71);
    const QString bin = path(QStringLiteral("image.bin"));
    ASSERT_TRUE(writeAll(bin, image));
    CliRun r = cliOn({QStringLiteral("program"), bin, QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(r.json().value("sectors_skipped").toInt(), 0);

    ASSERT_TRUE(simtool({QStringLiteral("stats"), jlink, QStringLiteral("--clear")}));
    r = cliOn({QStringLiteral("program"), bin, QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(r.json().value("sectors_skipped").toInt(), 64);
    EXPECT_FALSE(stats().contains("calls.DownloadFile")) << stats().toStdString();

    // One byte changed on the chip: that sector alone is written again.
    const QString one = path(QStringLiteral("one.bin"));
    ASSERT_TRUE(writeAll(one, QByteArray(1, char(image[0x2A07] ^ 0x40))));
    ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, QStringLiteral("0x08002A07"), one}));
    r = cliOn({QStringLiteral("program"), bin, QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(r.json().value("sectors_skipped").toInt(), 63);
    EXPECT_TRUE(r.err.contains("63 of 64 sectors unchanged")) << r.err.toStdString();
    EXPECT_EQ(dump(0x08000000, image.size()), image);

    // Data starting and ending inside sectors: the whole sectors between are compared.
    const QByteArray part = pattern(0x3000, 72);
    const QString p = path(QStringLiteral("part.bin"));
    ASSERT_TRUE(writeAll(p, part));
    r = cliOn({QStringLiteral("program"), p, QStringLiteral("--addr"), QStringLiteral("0x08000100"),
               QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(dump(0x08000100, part.size()), part);
    r = cliOn({QStringLiteral("program"), p, QStringLiteral("--addr"), QStringLiteral("0x08000100"),
               QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(r.json().value("sectors_skipped").toInt(), 5);
    EXPECT_EQ(dump(0x08000100, part.size()), part);
}

} // namespace
