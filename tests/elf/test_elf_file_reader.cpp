#include "elfFileInfo/ElfFileReader.h"

#include "ElfParse/ElfParser.h"
#include "elf_writer.h"
#include "jlink_dll/DeviceLayout.h"
#include "usr_def.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

constexpr quint32 kRam = 0x20000000;

QString fixture(const char *name)
{
    return QDir(qEnvironmentVariable("ZELVO_ELF_FIXTURES")).filePath(QString::fromLatin1(name));
}

QString image(const char *name)
{
    return QDir(qEnvironmentVariable("ZELVO_ELF_IMAGES")).filePath(QString::fromLatin1(name));
}

// A J-Link installation in a temporary folder: the fixture device database and whatever
// algorithm files a test puts in it.
class JLinkInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = usr_def::jlink_install_path();
        usr_def::jlink_install_path() = dir.path();
        ASSERT_TRUE(QFile::copy(fixture("JLinkDevices.xml"), dir.filePath("JLinkDevices.xml")));
    }
    void TearDown() override { usr_def::jlink_install_path() = saved; }

    void put(const QString &relPath, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relPath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void putDatabase(const QByteArray &xml) { put(QStringLiteral("JLinkDevices.xml"), xml); }

    // An algorithm whose executable segment of the given size sits at file offset 0x34.
    static QByteArray algorithm(int codeSize,
                                std::vector<testelf::Symbol> syms = testelf::entrySymbols(),
                                uint16_t machine = 40)
    {
        testelf::ImageLayout s;
        s.machine = machine;
        s.segments = {{"PrgCode", 1, 0x30000007, 0, testelf::codeBytes(codeSize)},
                      {"DevDscr", 1, 0x20000004, quint32(codeSize), testelf::codeBytes(0xA0, 5)}};
        s.symbols = std::move(syms);
        return testelf::build(s);
    }

    QTemporaryDir dir;
    QString saved;
};

const QString kM0Loader = QStringLiteral("Devices/ZelvoSemi/Zelvo32M0A_16.FLM");
const QString kAcme2kLoader = QStringLiteral("Devices/Acme/ACME_M0_2K.FLM");
const QString kAcme64kLoader = QStringLiteral("Devices/Acme/ACME_M4_64K.FLM");

} // namespace

TEST_F(JLinkInstall, MainFlashImageOnFourKilobytesOfWorkRam)
{
    put(kM0Loader, algorithm(0x2B0));
    ElfFileReader r(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(r.ifDone);
    EXPECT_EQ(r.partNum, "Zelvo32M0A");
    EXPECT_EQ(r.core, "JLINK_CORE_CORTEX_M0");
    EXPECT_EQ(r.ramAddr, kRam);
    EXPECT_EQ(r.ramSize, 0x1000u);
    EXPECT_EQ(r.flashAddr, 0x08000000u);
    EXPECT_EQ(r.flashSize, 0x4000u);
    EXPECT_EQ(QFileInfo(r.loaderPath).canonicalFilePath(),
              QFileInfo(dir.filePath(kM0Loader)).canonicalFilePath());
    EXPECT_EQ(r.dataPtLoadOff, 0x34u);
    EXPECT_EQ(r.dataLoadSize, 0x2B0u);
    EXPECT_EQ(r.dataPtLoad, testelf::codeBytes(0x2B0));
    EXPECT_EQ(r.funAddr_Init, kRam + 0x01);
    EXPECT_EQ(r.funAddr_Uninit, kRam + 0x21);
    EXPECT_EQ(r.funAddr_EraseChip, kRam + 0x41);
    EXPECT_EQ(r.funAddr_EraseSector, kRam + 0x61);
    EXPECT_EQ(r.funAddr_ProgramPage, kRam + 0x81);
    EXPECT_EQ(r.loaderStackSize, 1024u);
    EXPECT_EQ(r.dataBufferSize, 1024u);
    EXPECT_EQ(r.loaderStackTop, 0x200006B8u);
    EXPECT_EQ(r.dataBufferAddr, 0x200006C0u);

    const QByteArray pre = testelf::codeBytes(64, 99);
    ASSERT_TRUE(r.addPreData(pre));
    EXPECT_EQ(r.dataLoadSize, 0x2F0u);
    EXPECT_EQ(r.dataPtLoad, pre + testelf::codeBytes(0x2B0));
    EXPECT_EQ(r.loaderStackSize, 1024u);
    EXPECT_EQ(r.dataBufferSize, 1024u);
    EXPECT_EQ(r.loaderStackTop, 0x200006F8u);
    EXPECT_EQ(r.dataBufferAddr, 0x20000700u);
    EXPECT_EQ(r.funAddr_Init, 0x20000041u);
    EXPECT_EQ(r.funAddr_ProgramPage, 0x200000C1u);
}

TEST_F(JLinkInstall, SmallWorkRamKeepsTheBufferInside)
{
    put(kAcme2kLoader, algorithm(0x2B0));
    ElfFileReader r(QStringLiteral("ACME_M0_2K"));
    ASSERT_TRUE(r.ifDone);
    ASSERT_TRUE(r.addPreData(testelf::codeBytes(64)));
    // R = 1296: stack 150 and a buffer of R - 160 = 1136 bytes, which from 0x20000398
    // would end 8 bytes past the work RAM; it ends with it instead.
    EXPECT_EQ(r.loaderStackSize, 150u);
    EXPECT_EQ(r.loaderStackTop, 0x20000390u);
    EXPECT_EQ(r.dataBufferAddr, 0x20000398u);
    EXPECT_EQ(r.dataBufferSize, 1128u);
    EXPECT_EQ(r.dataBufferAddr + r.dataBufferSize, r.ramAddr + r.ramSize);
}

TEST(ElfFileReaderSizes, BandEdges)
{
    ElfFileReader r(QStringLiteral("no such part")); // no database needed for calcSiz
    ASSERT_FALSE(r.ifDone);
    struct Case {
        qint64 left;
        bool ok;
        quint32 stack, buffer;
    };
    const Case cases[] = {
        {309, false, 7, 7},         {310, true, 150, 150},      {2047, true, 150, 1887},
        {2048, true, 1024, 1024},   {14335, true, 1024, 1024},  {14336, true, 4096, 10220},
        {24575, true, 4096, 10220}, {24576, true, 4096, 20460}, {0x100000, true, 4096, 20460}};
    for (const Case &c : cases) {
        r.ramSize = 0x20000;
        r.dataLoadSize = quint32(0x20000 - c.left);
        r.loaderStackSize = 7;
        r.dataBufferSize = 7;
        if (c.left > 0x20000) {
            r.ramSize = quint32(c.left);
            r.dataLoadSize = 0;
        }
        EXPECT_EQ(r.calcSiz(), c.ok) << c.left;
        EXPECT_EQ(r.loaderStackSize, c.stack) << c.left;
        EXPECT_EQ(r.dataBufferSize, c.buffer) << c.left;
    }
    // Code larger than the RAM does not wrap around into a large remainder.
    r.ramSize = 0x1000;
    r.dataLoadSize = 0x2000;
    EXPECT_FALSE(r.calcSiz());
}

TEST_F(JLinkInstall, LayoutAtTheBandEdges)
{
    struct Case {
        const char *part;
        QString loader;
        int codeSize; // R = work RAM size - codeSize
        bool done;
        quint32 stack, top, buffer, bufferSize; // top and buffer relative to the work RAM
    };
    const Case cases[] = {
        {"Zelvo32M0A", kM0Loader, 4096 - 309, false, 0, 0, 0, 0},
        {"Zelvo32M0A", kM0Loader, 4096 - 310, true, 150, 3944, 3952, 144},   // 150 shortened
        {"Zelvo32M0A", kM0Loader, 4096 - 2047, true, 150, 2208, 2216, 1880}, // 1887 shortened
        {"Zelvo32M0A", kM0Loader, 4096 - 2048, true, 1024, 3080, 3088, 1008},
        {"Zelvo32M0A", kM0Loader, 4096 - 2066, true, 1024, 3064, 3072, 1024},
        {"ACME_M4_64K", kAcme64kLoader, 65536 - 14335, true, 1024, 52233 + 3, 52244, 1024},
        {"ACME_M4_64K", kAcme64kLoader, 65536 - 14336, true, 4096, 55304, 55312, 10220},
        {"ACME_M4_64K", kAcme64kLoader, 65536 - 24575, true, 4096, 45065 + 3, 45076, 10220},
        {"ACME_M4_64K", kAcme64kLoader, 65536 - 24576, true, 4096, 45064, 45072, 20460},
    };
    for (const Case &c : cases) {
        put(c.loader, algorithm(c.codeSize));
        ElfFileReader r(QString::fromLatin1(c.part));
        ASSERT_EQ(r.ifDone, c.done) << c.part << " " << c.codeSize;
        if (!c.done)
            continue;
        EXPECT_EQ(r.loaderStackSize, c.stack) << c.codeSize;
        EXPECT_EQ(r.loaderStackTop - r.ramAddr, c.top) << c.codeSize;
        EXPECT_EQ(r.dataBufferAddr - r.ramAddr, c.buffer) << c.codeSize;
        EXPECT_EQ(r.dataBufferSize, c.bufferSize) << c.codeSize;
        // Code, gap, stack, gap and buffer in this order, all inside the work RAM.
        EXPECT_GE(r.loaderStackTop - r.loaderStackSize, r.ramAddr + r.dataLoadSize + 8);
        EXPECT_EQ(r.loaderStackTop % 4, 0u);
        EXPECT_LE(quint64(r.dataBufferAddr) + r.dataBufferSize, quint64(r.ramAddr) + r.ramSize);
    }
}

TEST_F(JLinkInstall, EntryFunctionsMissingDoubledOrWithoutAddress)
{
    using testelf::Symbol;
    auto without = [](const char *name) {
        std::vector<Symbol> s = testelf::entrySymbols();
        s.erase(
            std::remove_if(s.begin(), s.end(), [name](const Symbol &x) { return x.name == name; }),
            s.end());
        return s;
    };
    std::vector<Symbol> doubled = testelf::entrySymbols();
    doubled.push_back({"Init", 0x101});
    std::vector<Symbol> swapped = without("EraseSector"); // five names counted, one twice
    swapped.push_back({"Init", 0x101});
    std::vector<Symbol> weak = testelf::entrySymbols();
    weak[1].info = testelf::WEAK_FUNC; // EraseChip
    struct Case {
        const char *what;
        std::vector<Symbol> syms;
    } cases[] = {{"EraseSector missing", without("EraseSector")},
                 {"ProgramPage missing", without("ProgramPage")},
                 {"Init twice", doubled},
                 {"Init twice and EraseSector missing", swapped},
                 {"weak EraseChip", weak},
                 {"no symbols", {}}};
    for (const Case &c : cases) {
        put(kM0Loader, algorithm(0x2B0, c.syms));
        testing::internal::CaptureStdout();
        ElfFileReader r(QStringLiteral("Zelvo32M0A"));
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r.ifDone) << c.what;
        EXPECT_NE(console.find("[ err ] ElfFileReader: "), std::string::npos) << c.what;
    }

    // Local entry functions are placed relative to the work RAM, as global ones are.
    put(kM0Loader, algorithm(0x2B0, testelf::entrySymbols(1, testelf::LOCAL_FUNC)));
    ElfFileReader local(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(local.ifDone);
    EXPECT_EQ(local.funAddr_Init, kRam + 1);
}

TEST_F(JLinkInstall, PartNumberMustMatchExactly)
{
    put(kM0Loader, algorithm(0x2B0));
    EXPECT_TRUE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone);
    for (const char *part : {"zelvo32m0a", "ZELVO32M0A", "Zelvo32M0", "Zelvo32M0A ", "", "Nope"}) {
        ElfFileReader r(QString::fromLatin1(part));
        EXPECT_FALSE(r.ifDone) << part;
        EXPECT_FALSE(r.getMcuInfo()) << part;
    }
}

TEST_F(JLinkInstall, RiscVImageUsesItsAbsoluteAddresses)
{
    const QString rv = image("algo_rv32.elf");
    if (!QFile::exists(rv))
        GTEST_SKIP() << "no RISC-V compiler";
    QFile f(rv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    put(QStringLiteral("Devices/ZelvoSemi/Zelvo32V103_N205.elf"), f.readAll());

    ElfParser elf;
    ASSERT_TRUE(elf.parseElfFile(rv));
    auto value = [&elf](const char *name) {
        for (const ElfSymbolHeader &s : elf.SymbolTable)
            if (s.st_name_str == QLatin1String(name))
                return quint32(s.st_value);
        return 0u;
    };
    ElfFileReader r(QStringLiteral("Zelvo32V103N205"));
    ASSERT_TRUE(r.ifDone);
    EXPECT_EQ(r.core, "JLINK_CORE_RISC_V");
    EXPECT_GE(value("Init"), kRam);
    EXPECT_EQ(r.funAddr_Init, value("Init"));
    EXPECT_EQ(r.funAddr_Uninit, value("UnInit"));
    EXPECT_EQ(r.funAddr_EraseChip, value("EraseChip"));
    EXPECT_EQ(r.funAddr_EraseSector, value("EraseSector"));
    EXPECT_EQ(r.funAddr_ProgramPage, value("ProgramPage"));
    const ElfProgramHeader *exec = nullptr;
    for (const ElfProgramHeader &ph : elf.ProgramHeaderTable)
        if (!exec && ph.p_type_str == "LOAD" && ph.p_flags_str.contains('X'))
            exec = &ph;
    ASSERT_NE(exec, nullptr);
    const ElfProgramHeader &load = *exec;
    EXPECT_EQ(r.dataPtLoadOff, quint32(load.p_offset));
    EXPECT_EQ(r.dataPtLoad, elf.curElfDatas.mid(int(load.p_offset), int(load.p_filesz)));
    // R = 0x5000 - code: the 14336 to 24575 band.
    EXPECT_EQ(r.loaderStackSize, 4096u);
    EXPECT_EQ(r.dataBufferSize, 10220u);

    // Local symbols of a RISC-V image are still taken relative to the work RAM.
    testelf::ImageLayout s;
    s.machine = 243;
    s.segments = {{"PrgCode", 1, 7, 0, testelf::codeBytes(0x100)}};
    s.symbols = testelf::entrySymbols(0x10, testelf::LOCAL_FUNC);
    put(QStringLiteral("Devices/ZelvoSemi/Zelvo32V103_N205.elf"), testelf::build(s));
    ElfFileReader local(QStringLiteral("Zelvo32V103N205"));
    ASSERT_TRUE(local.ifDone);
    EXPECT_EQ(local.funAddr_Init, kRam + 0x10);
}

TEST_F(JLinkInstall, CompiledCortexMImageIsPlacedAtTheWorkRam)
{
    QFile f(image("algo_arm_le.elf"));
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no Arm compiler";
    put(QStringLiteral("Devices/ZelvoSemi/Zelvo32V103_128.FLM"), f.readAll());
    ElfParser elf;
    ASSERT_TRUE(elf.parseElfFile(f.fileName()));
    quint32 init = 0;
    for (const ElfSymbolHeader &s : elf.SymbolTable)
        if (s.st_name_str == "Init")
            init = quint32(s.st_value);
    ElfFileReader r(QStringLiteral("Zelvo32V103"));
    ASSERT_TRUE(r.ifDone);
    EXPECT_EQ(r.funAddr_Init, kRam + init);
    EXPECT_EQ(r.funAddr_Init % 2, 1u);
    EXPECT_EQ(r.dataLoadSize, quint32(elf.ProgramHeaderTable[0].p_filesz));
}

TEST_F(JLinkInstall, DatabaseAndLoaderProblems)
{
    // Entries without work RAM size, without flash bank or with bad hex text.
    put(kAcme2kLoader, algorithm(0x100));
    for (const char *part : {"ACME_NORAMSIZE", "ACME_NOBANK", "ACME_BADHEX"})
        EXPECT_FALSE(ElfFileReader(QString::fromLatin1(part)).ifDone) << part;
    EXPECT_TRUE(ElfFileReader(QStringLiteral("ACME_M0_2K")).ifDone);

    // Algorithm file missing, not an ELF file, or without an executable loadable segment.
    EXPECT_FALSE(ElfFileReader(QStringLiteral("BM32F0")).ifDone);
    put(QStringLiteral("Devices/Beta/BM32F0.FLM"), QByteArray("plain text"));
    EXPECT_FALSE(ElfFileReader(QStringLiteral("BM32F0")).ifDone);
    testelf::ImageLayout noExec;
    noExec.segments = {{"PrgCode", 1, 6, 0, testelf::codeBytes(0x100)},
                       {"Notes", 4, 5, 0, testelf::codeBytes(0x10)}};
    noExec.symbols = testelf::entrySymbols();
    put(QStringLiteral("Devices/Beta/BM32F0.FLM"), testelf::build(noExec));
    EXPECT_FALSE(ElfFileReader(QStringLiteral("BM32F0")).ifDone);
    // The executable segment's bytes must lie in the file.
    QByteArray cut = algorithm(0x200);
    ElfParser p;
    ASSERT_TRUE(p.parseElfData(cut));
    const int ph = int(p.elfHeader.e_phoff);
    cut[ph + 16] = char(0x00);
    cut[ph + 17] = char(0x00);
    cut[ph + 18] = char(0x01); // filesz 0x10000
    put(QStringLiteral("Devices/Beta/BM32F0.FLM"), cut);
    EXPECT_FALSE(ElfFileReader(QStringLiteral("BM32F0")).ifDone);

    // The first executable LOAD counts, not the first LOAD.
    testelf::ImageLayout order;
    order.segments = {{"RoData", 1, 4, 0x400, testelf::codeBytes(0x40, 1)},
                      {"PrgCode", 1, 7, 0, testelf::codeBytes(0x100, 2)}};
    order.symbols = testelf::entrySymbols();
    put(QStringLiteral("Devices/Beta/BM32F0.FLM"), testelf::build(order));
    ElfFileReader ordered(QStringLiteral("BM32F0"));
    ASSERT_TRUE(ordered.ifDone);
    EXPECT_EQ(ordered.dataPtLoad, testelf::codeBytes(0x100, 2));
    EXPECT_EQ(ordered.dataPtLoadOff, 0x34u + 0x40u);

    // A backslash path and attributes without "0x" (the 64 KB entry).
    put(kAcme64kLoader, algorithm(0x100));
    ElfFileReader acme(QStringLiteral("ACME_M4_64K"));
    ASSERT_TRUE(acme.ifDone);
    EXPECT_EQ(acme.ramSize, 0x10000u);
    EXPECT_EQ(acme.flashAddr, 0x08000000u);
    EXPECT_EQ(acme.flashSize, 0x80000u);
    EXPECT_TRUE(QFile::exists(acme.loaderPath)) << acme.loaderPath.toStdString();
}

TEST_F(JLinkInstall, DatabaseFileProblems)
{
    put(kM0Loader, algorithm(0x2B0));
    putDatabase("<?xml version=\"1.0\"?><Devices><Device><ChipInfo Name=\"Zelvo32M0A\" "
                "Core=\"JLINK_CORE_CORTEX_M0\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x1000\"/>"
                "<FlashBankInfo BaseAddr=\"0x0\" MaxSize=\"0x4000\" "
                "Loader=\"Devices/ZelvoSemi/Zelvo32M0A_16.FLM\"/></Device></Devices>");
    EXPECT_FALSE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone) << "no DataBase";
    putDatabase("<DataBase><Device><ChipInfo Name=\"Zelvo32M0A\"");
    EXPECT_FALSE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone) << "broken XML";
    ASSERT_TRUE(QFile::remove(dir.filePath("JLinkDevices.xml")));
    EXPECT_FALSE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone) << "no database";
    usr_def::jlink_install_path().clear();
    EXPECT_FALSE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone) << "no installation";
}

TEST_F(JLinkInstall, DatabaseIsReadAfreshForEveryReader)
{
    put(kM0Loader, algorithm(0x2B0));
    ElfFileReader first(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(first.ifDone);
    EXPECT_EQ(first.ramSize, 0x1000u);
    QFile db(dir.filePath("JLinkDevices.xml"));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    QByteArray xml = db.readAll();
    db.close();
    xml.replace("Name=\"Zelvo32M0A\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x1000\"",
                "Name=\"Zelvo32M0A\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x2000\"");
    putDatabase(xml);
    ElfFileReader second(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(second.ifDone);
    EXPECT_EQ(second.ramSize, 0x2000u);
}

// What a reading of the database found out (the command line's reading of the maker's
// devices) serves later readers only while the file still holds the same text.
TEST_F(JLinkInstall, RememberedLayoutServesOnlyTheSameText)
{
    put(kM0Loader, algorithm(0x2B0));
    const QString path = dir.filePath("JLinkDevices.xml");
    QFile db(path);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QByteArray text = db.readAll();
    db.close();
    DeviceLayout told;
    told.core = QStringLiteral("JLINK_CORE_CORTEX_M0");
    told.ramAddr = 0x20000000;
    told.ramSize = 0x800;
    told.flashAddr = 0x08000000;
    told.flashSize = 0x4000;
    told.loader = kM0Loader;
    const struct {
        const char *name;
        QByteArray readText;
        quint32 ramSize;
    } cases[] = {
        {"the file's text", text, 0x800},
        {"another text", text + "<!-- older -->", 0x1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        devicedb::remember(path, c.readText, QStringLiteral("Zelvo32M0A"), told);
        ElfFileReader r(QStringLiteral("Zelvo32M0A"));
        ASSERT_TRUE(r.ifDone);
        EXPECT_EQ(r.ramSize, c.ramSize);
    }
}

TEST_F(JLinkInstall, PreDataRules)
{
    put(kM0Loader, algorithm(0x2B0));
    ElfFileReader r(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(r.ifDone);
    const QByteArray before = r.dataPtLoad;
    EXPECT_FALSE(r.addPreData(QByteArray(6, '\x01')));
    EXPECT_EQ(r.dataPtLoad, before);
    EXPECT_EQ(r.dataLoadSize, 0x2B0u);
    EXPECT_EQ(r.funAddr_Init, kRam + 1);
    EXPECT_EQ(r.loaderStackTop, 0x200006B8u);

    // Pre-data that leaves no room for a buffer is refused and changes nothing.
    EXPECT_FALSE(r.addPreData(QByteArray(0x1000 - 0x2B0 - 200, '\x02')));
    EXPECT_EQ(r.dataLoadSize, 0x2B0u);
    EXPECT_EQ(r.dataBufferAddr, 0x200006C0u);

    // An empty pre-data block changes nothing but is accepted.
    EXPECT_TRUE(r.addPreData(QByteArray()));
    EXPECT_EQ(r.dataLoadSize, 0x2B0u);

    // Pre-data that moves the rest below 310 bytes keeps the earlier sizes while the
    // buffer still fits; it then ends with the work RAM.
    put(kM0Loader, algorithm(4096 - 400));
    ElfFileReader small(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(small.ifDone);
    EXPECT_EQ(small.loaderStackSize, 150u);
    EXPECT_EQ(small.dataBufferSize, 232u); // 240, shortened to end with the work RAM
    ASSERT_TRUE(small.addPreData(QByteArray(100, '\x03')));
    EXPECT_EQ(small.loaderStackSize, 150u);
    EXPECT_EQ(small.loaderStackTop - kRam, 3956u);
    EXPECT_EQ(small.dataBufferSize, 132u);
    EXPECT_EQ(small.dataBufferAddr + small.dataBufferSize, kRam + 0x1000);
    EXPECT_FALSE(small.addPreData(QByteArray(136, '\x04')));
    EXPECT_EQ(small.dataLoadSize, 3796u);
}

TEST_F(JLinkInstall, ZeroInitialisedDataIsLoadedAsZeros)
{
    testelf::ImageLayout s;
    s.segments = {{"PrgCode", 1, 7, 0, testelf::codeBytes(0x200)}};
    s.segments[0].zeroFill = 0x40;
    s.symbols = testelf::entrySymbols();
    put(kM0Loader, testelf::build(s));
    ElfFileReader r(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(r.ifDone);
    EXPECT_EQ(r.dataLoadSize, 0x240u);
    EXPECT_EQ(r.dataPtLoad, testelf::codeBytes(0x200) + QByteArray(0x40, '\0'));
    EXPECT_EQ(r.loaderStackTop, kRam + 0x240 + 1024 + 8);

    // A memory size far beyond the work RAM does not fit and allocates nothing.
    s.segments[0].zeroFill = 0xFFFF0000u;
    put(kM0Loader, testelf::build(s));
    EXPECT_FALSE(ElfFileReader(QStringLiteral("Zelvo32M0A")).ifDone);
}
