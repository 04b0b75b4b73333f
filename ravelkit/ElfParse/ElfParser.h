#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <utility>

// Reader of ELF object files (32-bit and 64-bit class, both byte orders) into plain
// records. Flash-algorithm images are 32-bit files; address-sized fields are kept in
// 64 bits so that the same records also hold 64-bit files.

// Byte order codes of the identification's data byte.
constexpr quint8 LSB_FIRST_FORMAT = 1;
constexpr quint8 MSB_FIRST_FORMAT = 2;

struct ElfEHeader {
    std::array<quint8, 16> e_ident{}; // not filled
    quint16 e_type = 0;
    QString e_type_str;
    quint16 e_machine = 0;
    QString e_machine_str;
    quint32 e_version = 0;
    QString e_version_str;
    quint64 e_entry = 0;
    quint64 e_phoff = 0;
    quint64 e_shoff = 0;
    quint32 e_flags = 0;
    quint16 e_ehsize = 0;
    quint16 e_phentsize = 0;
    quint16 e_phnum = 0;
    quint16 e_shentsize = 0;
    quint16 e_shnum = 0;
    quint16 e_shstrndx = 0;
    quint8 u_Is32BitFile = 1;          // 1: 32-bit class, 2: 64-bit class, 3: invalid class byte
    quint8 u_IsLSB = LSB_FIRST_FORMAT; // byte order code, 3: invalid data byte
};

struct ElfSectionHeader {
    quint32 sh_name = 0;
    QString sh_name_str;
    quint32 sh_type = 0;
    QString sh_type_str;
    quint64 sh_flags = 0;
    quint64 sh_addr = 0;
    quint64 sh_offset = 0;
    quint64 sh_size = 0;
    quint32 sh_link = 0;
    quint32 sh_info = 0;
    quint64 sh_addralign = 0;
    quint64 sh_entsize = 0;
};

struct ElfProgramHeader {
    quint32 p_type = 0;
    QString p_type_str;
    quint64 p_offset = 0;
    quint64 p_vaddr = 0;
    quint64 p_paddr = 0;
    quint64 p_filesz = 0;
    quint64 p_memsz = 0;
    quint32 p_flags = 0;
    QString p_flags_str;
    quint64 p_align = 0;
};

struct ElfSymbolHeader {
    quint32 st_name = 0;
    QString st_name_str;
    quint64 st_value = 0;
    quint64 st_size = 0;
    quint8 st_info = 0;
    QString st_bind_str;
    QString st_type_str;
    quint8 st_other = 0;
    quint16 st_shndx = 0;
};

class ElfParser
{
public:
    // Reads the file and builds every table; false for an unreadable or refused file.
    bool parseElfFile(const QString &path);
    // The same for a file already in memory.
    bool parseElfData(const QByteArray &data);

    // Console dumps for developers.
    void printElfInfo() const;
    void printElfHeader() const;
    void printSectionHeaders() const;
    void printProgramHeaders() const;
    void printSymbols() const;

    QByteArray curElfDatas;
    ElfEHeader elfHeader;
    quint8 ElfFileVer = 0;
    QVector<ElfSectionHeader> sectionHeaderTable;
    QVector<ElfProgramHeader> ProgramHeaderTable;
    QVector<ElfSymbolHeader> SymbolTable;
    int SymbolsNameSectionHeaderIndex = 0;

    // Names the reader gives to values; empty text for a value without a name.
    static QString typeName(quint16 e_type);
    static QString machineName(quint16 e_machine);
    static QString versionName(quint32 e_version);
    static QString sectionTypeName(quint32 sh_type);
    static QString segmentTypeName(quint32 p_type);
    static QString segmentFlagsName(quint32 p_flags);
    static QString symbolBindName(quint8 st_info);
    static QString symbolTypeName(quint8 st_info);

private:
    bool parseHeader();
    bool parseSections();
    bool parseSegments();
    bool readSymbolTable(const ElfSectionHeader &sec);
    QString stringAt(int sectionIndex, quint64 offset) const;
    bool is64() const { return elfHeader.u_Is32BitFile == 2; }

    // Fields read at a file offset in the file's byte order; 0 past the end of the file.
    quint8 rd8(quint64 off) const;
    quint16 rd16(quint64 off) const;
    quint32 rd32(quint64 off) const;
    quint64 rd64(quint64 off) const;
    // An address-sized field: 4 bytes in 32-bit files, 8 in 64-bit files.
    quint64 rdAddr(quint64 off) const { return is64() ? rd64(off) : rd32(off); }
    bool inFile(quint64 off, quint64 len) const;
    // A table of n entries of entSize bytes (at least minSize) lies inside the file.
    bool tableInFile(quint64 off, quint64 n, quint64 entSize, quint64 minSize) const;

    // Reads a record's fields one after another; both classes keep most fields in the
    // same order and differ only in the width of the address-sized ones.
    struct FieldCursor {
        const ElfParser &p;
        quint64 at;
        quint8 u8() { return p.rd8(step(1)); }
        quint16 u16() { return p.rd16(step(2)); }
        quint32 u32() { return p.rd32(step(4)); }
        quint64 addr() { return p.rdAddr(step(p.is64() ? 8 : 4)); }

    private:
        quint64 step(quint64 len)
        {
            const quint64 here = at;
            at += len;
            return here;
        }
    };
};

// (true, value) when given exactly 2, 4 or 8 bytes and a valid byte order code.
std::pair<bool, quint16> uint16FromBytes(const QByteArray &bytes, quint8 byteOrder);
std::pair<bool, quint32> uint32FromBytes(const QByteArray &bytes, quint8 byteOrder);
std::pair<bool, quint64> uint64FromBytes(const QByteArray &bytes, quint8 byteOrder);

// "0x" followed by the unpadded lower-case hex text.
QString ihex8(quint8 value);
QString ihex16(quint16 value);
QString ihex32(quint32 value);
