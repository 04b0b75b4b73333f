#include "ElfParse/ElfParser.h"
#include "elf_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <tuple>

namespace
{

QString imagePath(const char *name)
{
    return QDir(qEnvironmentVariable("ZELVO_ELF_IMAGES")).filePath(QString::fromLatin1(name));
}

bool parseBytes(ElfParser &p, const QByteArray &bytes)
{
    return p.parseElfData(bytes);
}

testelf::ImageLayout algorithmImage(bool big = false)
{
    testelf::ImageLayout s;
    s.bigEndian = big;
    s.segments = {{"PrgCode", 1, 0x30000007, 0, testelf::codeBytes(0x2B0)},
                  {"DevDscr", 1, 0x20000004, 0x2B0, testelf::codeBytes(0x40, 3)}};
    s.symbols = testelf::entrySymbols();
    return s;
}

// Byte offsets inside what testelf::build() writes for algorithmImage().
struct Layout {
    QByteArray bytes;
    int shoff, phoff;
    int section(int i) const { return shoff + 40 * i; }
};

Layout algorithmLayout()
{
    Layout l;
    l.bytes = testelf::build(algorithmImage());
    ElfParser p;
    EXPECT_TRUE(p.parseElfData(l.bytes));
    l.shoff = int(p.elfHeader.e_shoff);
    l.phoff = int(p.elfHeader.e_phoff);
    return l;
}

void put16(QByteArray &b, int off, quint16 v)
{
    b[off] = char(v);
    b[off + 1] = char(v >> 8);
}

void put32(QByteArray &b, int off, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = char(v >> (8 * i));
}

} // namespace

TEST(ElfHelpers, FixedWidthValuesInBothByteOrders)
{
    const QByteArray b8 = QByteArray::fromHex("0102030405060708");
    EXPECT_EQ(uint16FromBytes(b8.left(2), LSB_FIRST_FORMAT), std::make_pair(true, quint16(0x0201)));
    EXPECT_EQ(uint16FromBytes(b8.left(2), MSB_FIRST_FORMAT), std::make_pair(true, quint16(0x0102)));
    EXPECT_EQ(uint32FromBytes(b8.left(4), LSB_FIRST_FORMAT),
              std::make_pair(true, quint32(0x04030201)));
    EXPECT_EQ(uint32FromBytes(b8.left(4), MSB_FIRST_FORMAT),
              std::make_pair(true, quint32(0x01020304)));
    EXPECT_EQ(uint64FromBytes(b8, LSB_FIRST_FORMAT),
              std::make_pair(true, quint64(0x0807060504030201ull)));
    EXPECT_EQ(uint64FromBytes(QByteArray::fromHex("FFFFFFFFFFFFFFFE"), MSB_FIRST_FORMAT),
              std::make_pair(true, quint64(0xFFFFFFFFFFFFFFFEull)));
    // Wrong length or an unknown byte order code gives (false, 0).
    EXPECT_EQ(uint16FromBytes(b8.left(3), LSB_FIRST_FORMAT), std::make_pair(false, quint16(0)));
    EXPECT_EQ(uint32FromBytes(b8.left(2), LSB_FIRST_FORMAT), std::make_pair(false, quint32(0)));
    EXPECT_EQ(uint64FromBytes(b8.left(4), LSB_FIRST_FORMAT), std::make_pair(false, quint64(0)));
    EXPECT_EQ(uint32FromBytes(b8.left(4), 3), std::make_pair(false, quint32(0)));
    EXPECT_EQ(uint16FromBytes(QByteArray(), MSB_FIRST_FORMAT), std::make_pair(false, quint16(0)));

    EXPECT_EQ(ihex8(0), "0x0");
    EXPECT_EQ(ihex8(0xAB), "0xab");
    EXPECT_EQ(ihex16(0x0100), "0x100");
    EXPECT_EQ(ihex32(0x200006F8), "0x200006f8");
    EXPECT_EQ(ihex32(0xFFFFFFFF), "0xffffffff");
}

TEST(ElfParser, CompiledCortexMAlgorithm)
{
    ElfParser p;
    ASSERT_TRUE(p.parseElfFile(imagePath("algo_arm_le.elf")));
    EXPECT_EQ(p.elfHeader.u_Is32BitFile, 1);
    EXPECT_EQ(p.elfHeader.u_IsLSB, LSB_FIRST_FORMAT);
    EXPECT_EQ(p.elfHeader.e_type_str, "EXEC");
    EXPECT_EQ(p.elfHeader.e_machine_str, "ARM");
    EXPECT_EQ(p.elfHeader.e_version_str, "CURRENT");
    EXPECT_EQ(p.ElfFileVer, 1);

    ASSERT_EQ(p.ProgramHeaderTable.size(), 2);
    EXPECT_EQ(p.ProgramHeaderTable[0].p_type_str, "LOAD");
    EXPECT_EQ(p.ProgramHeaderTable[0].p_flags_str, "RWX");
    EXPECT_EQ(p.ProgramHeaderTable[1].p_flags_str, "R");

    QStringList names;
    for (const ElfSectionHeader &s : p.sectionHeaderTable)
        names << s.sh_name_str;
    for (const char *n : {"PrgCode", "PrgData", "DevDscr", ".symtab", ".strtab", ".shstrtab"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n;
    EXPECT_EQ(p.sectionHeaderTable[p.SymbolsNameSectionHeaderIndex].sh_name_str, ".strtab");
    EXPECT_EQ(p.sectionHeaderTable[p.elfHeader.e_shstrndx].sh_type_str, "STRTAB");

    for (const char *fn : {"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage"}) {
        int found = 0;
        for (const ElfSymbolHeader &s : p.SymbolTable) {
            if (s.st_name_str != QLatin1String(fn))
                continue;
            ++found;
            EXPECT_EQ(s.st_bind_str, "GLOBAL") << fn;
            EXPECT_EQ(s.st_type_str, "FUNC") << fn;
            EXPECT_EQ(s.st_value % 2, 1u) << fn << ": Thumb bit";
        }
        EXPECT_EQ(found, 1) << fn;
    }
    bool localHelper = false;
    for (const ElfSymbolHeader &s : p.SymbolTable)
        localHelper |= s.st_name_str == "waitReady" && s.st_bind_str == "LOCAL";
    EXPECT_TRUE(localHelper);
}

TEST(ElfParser, BigEndianFileGivesTheSameRecords)
{
    // The same file written in both byte orders must read into equal records.
    ElfParser le, be;
    const QByteArray leBytes = testelf::build(algorithmImage(false));
    const QByteArray beBytes = testelf::build(algorithmImage(true));
    ASSERT_NE(leBytes, beBytes);
    ASSERT_TRUE(parseBytes(le, leBytes));
    ASSERT_TRUE(parseBytes(be, beBytes));
    EXPECT_EQ(be.elfHeader.u_IsLSB, MSB_FIRST_FORMAT);
    EXPECT_EQ(be.elfHeader.e_machine, 40);
    EXPECT_EQ(be.elfHeader.e_flags, 0x05000200u);
    EXPECT_EQ(be.elfHeader.e_shoff, le.elfHeader.e_shoff);
    EXPECT_EQ(be.elfHeader.e_phnum, 2);
    ASSERT_EQ(be.sectionHeaderTable.size(), le.sectionHeaderTable.size());
    for (int i = 0; i < le.sectionHeaderTable.size(); ++i) {
        const ElfSectionHeader &a = le.sectionHeaderTable[i], &b = be.sectionHeaderTable[i];
        EXPECT_EQ(std::tie(a.sh_name, a.sh_name_str, a.sh_type, a.sh_flags, a.sh_addr, a.sh_offset,
                           a.sh_size, a.sh_link, a.sh_info, a.sh_entsize),
                  std::tie(b.sh_name, b.sh_name_str, b.sh_type, b.sh_flags, b.sh_addr, b.sh_offset,
                           b.sh_size, b.sh_link, b.sh_info, b.sh_entsize))
            << "section " << i;
    }
    ASSERT_EQ(be.ProgramHeaderTable.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const ElfProgramHeader &a = le.ProgramHeaderTable[i], &b = be.ProgramHeaderTable[i];
        EXPECT_EQ(std::tie(a.p_type, a.p_offset, a.p_vaddr, a.p_filesz, a.p_flags, a.p_flags_str),
                  std::tie(b.p_type, b.p_offset, b.p_vaddr, b.p_filesz, b.p_flags, b.p_flags_str));
    }
    // The Arm linker's processor bits in the flags do not change the names.
    EXPECT_EQ(be.ProgramHeaderTable[0].p_flags, 0x30000007u);
    EXPECT_EQ(be.ProgramHeaderTable[0].p_flags_str, "RWX");
    EXPECT_EQ(be.ProgramHeaderTable[1].p_flags, 0x20000004u);
    EXPECT_EQ(be.ProgramHeaderTable[1].p_flags_str, "R");
    ASSERT_EQ(be.SymbolTable.size(), le.SymbolTable.size());
    for (int i = 0; i < le.SymbolTable.size(); ++i) {
        const ElfSymbolHeader &a = le.SymbolTable[i], &b = be.SymbolTable[i];
        EXPECT_EQ(std::tie(a.st_name_str, a.st_value, a.st_size, a.st_info, a.st_shndx),
                  std::tie(b.st_name_str, b.st_value, b.st_size, b.st_info, b.st_shndx));
    }
    EXPECT_EQ(be.SymbolTable[1].st_name_str, "Init");
    EXPECT_EQ(be.SymbolTable[1].st_value, 1u);
}

TEST(ElfParser, Refusals)
{
    const Layout l = algorithmLayout();
    const int symtab = 3; // NULL, PrgCode, DevDscr, .symtab, .strtab, .shstrtab
    const int strtab = 4;
    struct Case {
        const char *what;
        std::function<void(QByteArray &)> damage;
    };
    const std::vector<Case> cases = {
        {"empty file", [](QByteArray &b) { b.clear(); }},
        {"magic byte 0", [](QByteArray &b) { b[0] = 0x7E; }},
        {"magic letter", [](QByteArray &b) { b[3] = 'G'; }},
        {"class 0", [](QByteArray &b) { b[4] = 0; }},
        {"class 3", [](QByteArray &b) { b[4] = 3; }},
        {"data byte 0", [](QByteArray &b) { b[5] = 0; }},
        {"data byte 3", [](QByteArray &b) { b[5] = 3; }},
        {"core file", [](QByteArray &b) { put16(b, 16, 4); }},
        {"processor-specific type", [](QByteArray &b) { put16(b, 16, 0xFF00); }},
        {"machine 62", [](QByteArray &b) { put16(b, 18, 62); }},
        {"machine 6", [](QByteArray &b) { put16(b, 18, 6); }},
        {"version 2", [](QByteArray &b) { put32(b, 20, 2); }},
        {"section entry size 0", [](QByteArray &b) { put16(b, 46, 0); }},
        {"section entry size too small", [](QByteArray &b) { put16(b, 46, 39); }},
        {"section table past the end", [&l](QByteArray &b) { put32(b, 32, l.shoff + 8); }},
        {"section table offset wraps", [](QByteArray &b) { put32(b, 32, 0xFFFFFFF0); }},
        {"segment entry size 0", [](QByteArray &b) { put16(b, 42, 0); }},
        {"segment table past the end", [](QByteArray &b) { put32(b, 28, 0x7FFFFFF0); }},
        {"too many segments", [](QByteArray &b) { put16(b, 44, 0xFFFF); }},
        {"symbol entry size 0", [&l](QByteArray &b) { put32(b, l.section(symtab) + 36, 0); }},
        {"symbol entry size 8", [&l](QByteArray &b) { put32(b, l.section(symtab) + 36, 8); }},
        {"symbol table past the end",
         [&l](QByteArray &b) { put32(b, l.section(symtab) + 20, 0x10000); }},
        {"symbol table offset wraps",
         [&l](QByteArray &b) { put32(b, l.section(symtab) + 16, 0xFFFFFFF8); }},
        {"name table index out of range", [](QByteArray &b) { put16(b, 50, 6); }},
        {"name table past the end", [&l](QByteArray &b) { put32(b, l.section(5) + 20, 0x100000); }},
        {"symbol names past the end",
         [&l](QByteArray &b) { put32(b, l.section(strtab) + 16, 0xFFFFFF00); }},
    };
    ElfParser good;
    ASSERT_TRUE(good.parseElfData(l.bytes));
    for (const Case &c : cases) {
        QByteArray b = l.bytes;
        c.damage(b);
        ElfParser p;
        EXPECT_FALSE(p.parseElfData(b)) << c.what;
    }
}

TEST(ElfParser, RefusesWhatCannotBeReadAndTheHostMachine)
{
    ElfParser p;
    EXPECT_FALSE(p.parseElfFile(QStringLiteral("/nonexistent/dir/none.elf")));
    const QString host = imagePath("host_x86_64.o");
    if (QFile::exists(host)) {
        EXPECT_FALSE(p.parseElfFile(host)); // machine 62
        EXPECT_EQ(p.elfHeader.e_machine, 62);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile text(dir.filePath("text.elf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an ELF file at all");
    text.close();
    EXPECT_FALSE(p.parseElfFile(text.fileName()));
}

TEST(ElfParser, FieldsPastTheEndReadAsZero)
{
    // A header cut short: what is missing reads as 0, so there are no tables to read.
    const QByteArray whole = testelf::build(algorithmImage());
    ElfParser p;
    ASSERT_TRUE(p.parseElfData(whole.left(22)));
    EXPECT_EQ(p.elfHeader.e_version, 0u); // 4 bytes from offset 20, two of them missing
    EXPECT_EQ(p.elfHeader.e_entry, 0u);
    EXPECT_EQ(p.elfHeader.e_shnum, 0);
    EXPECT_TRUE(p.sectionHeaderTable.isEmpty());
    EXPECT_TRUE(p.ProgramHeaderTable.isEmpty());
}

TEST(ElfParser, NameOffsetsOutsideTheirTableGiveEmptyNames)
{
    Layout l = algorithmLayout();
    put32(l.bytes, l.section(1), 0xFFFF); // PrgCode's name
    ElfParser p;
    ASSERT_TRUE(p.parseElfData(l.bytes));
    EXPECT_EQ(p.sectionHeaderTable[1].sh_name_str, "");
    EXPECT_EQ(p.sectionHeaderTable[2].sh_name_str, "DevDscr");
}

TEST(ElfParser, ReparsingStartsAfresh)
{
    ElfParser p;
    ASSERT_TRUE(p.parseElfData(testelf::build(algorithmImage())));
    ASSERT_FALSE(p.SymbolTable.isEmpty());
    QByteArray core = testelf::build(algorithmImage());
    put16(core, 16, 4);
    EXPECT_FALSE(p.parseElfData(core));
    EXPECT_TRUE(p.sectionHeaderTable.isEmpty());
    EXPECT_TRUE(p.ProgramHeaderTable.isEmpty());
    EXPECT_TRUE(p.SymbolTable.isEmpty());
}

TEST(ElfParser, SixtyFourBitObjectFile)
{
    const QString path = imagePath("rv64.o");
    if (!QFile::exists(path))
        GTEST_SKIP() << "no RISC-V compiler";
    ElfParser p;
    ASSERT_TRUE(p.parseElfFile(path));
    EXPECT_EQ(p.elfHeader.u_Is32BitFile, 2);
    EXPECT_EQ(p.elfHeader.e_type_str, "REL");
    EXPECT_EQ(p.elfHeader.e_machine_str, "RISCV");
    bool init = false;
    for (const ElfSymbolHeader &s : p.SymbolTable)
        init |= s.st_name_str == "Init" && s.st_type_str == "FUNC" && s.st_bind_str == "GLOBAL";
    EXPECT_TRUE(init);
}

TEST(ElfParser, ConsoleDump)
{
    ElfParser p;
    ASSERT_TRUE(p.parseElfData(testelf::build(algorithmImage())));
    testing::internal::CaptureStdout();
    p.printElfInfo();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char *expected :
         {"[ msg ] ElfParse: ", "e_machine: 40 (0x28) ARM", "e_type: 2 (0x2) EXEC",
          "PrgCode type 1 (0x1) PROGBITS", "flags 805306375 (0x30000007) RWX", "size 688 (0x2b0)",
          "Init value 1 (0x1)", "GLOBAL FUNC"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("[ msg ] ElfParse: ", 0), 0u) << line;
}
