#include "ElfParse/ElfParser.h"

#include <QFile>

#include <cstdio>
#include <limits>

namespace
{

constexpr quint32 SHT_SYMTAB = 2;
constexpr quint32 SHT_NOBITS = 8;

// Sizes of the standard's records per class; a file whose entry size is smaller would
// make one entry's fields overlap the next one.
constexpr quint64 kShdrSize32 = 40, kShdrSize64 = 64;
constexpr quint64 kPhdrSize32 = 32, kPhdrSize64 = 56;
constexpr quint64 kSymSize32 = 16, kSymSize64 = 24;

template <typename T> std::pair<bool, T> uintFromBytes(const QByteArray &bytes, quint8 order)
{
    if (bytes.size() != int(sizeof(T)) || (order != LSB_FIRST_FORMAT && order != MSB_FIRST_FORMAT))
        return {false, T(0)};
    T v = 0;
    for (int i = 0; i < int(sizeof(T)); ++i) {
        const int idx = order == LSB_FIRST_FORMAT ? int(sizeof(T)) - 1 - i : i;
        v = T((v << 8) | T(quint8(bytes[idx])));
    }
    return {true, v};
}

QString hex64(quint64 v)
{
    return QStringLiteral("0x") + QString::number(v, 16);
}

QString both(quint64 v)
{
    return QString::number(v) + QStringLiteral(" (") + hex64(v) + ')';
}

void consoleLine(const QString &text)
{
    const QByteArray line = (QStringLiteral("[ msg ] ElfParse: ") + text + '\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

} // namespace

std::pair<bool, quint16> uint16FromBytes(const QByteArray &bytes, quint8 byteOrder)
{
    return uintFromBytes<quint16>(bytes, byteOrder);
}

std::pair<bool, quint32> uint32FromBytes(const QByteArray &bytes, quint8 byteOrder)
{
    return uintFromBytes<quint32>(bytes, byteOrder);
}

std::pair<bool, quint64> uint64FromBytes(const QByteArray &bytes, quint8 byteOrder)
{
    return uintFromBytes<quint64>(bytes, byteOrder);
}

QString ihex8(quint8 value)
{
    return hex64(value);
}
QString ihex16(quint16 value)
{
    return hex64(value);
}
QString ihex32(quint32 value)
{
    return hex64(value);
}

// ---- names -------------------------------------------------------------------------

QString ElfParser::typeName(quint16 e_type)
{
    switch (e_type) {
    case 0:
        return QStringLiteral("NONE");
    case 1:
        return QStringLiteral("REL");
    case 2:
        return QStringLiteral("EXEC");
    case 3:
        return QStringLiteral("DYN");
    default:
        return {};
    }
}

QString ElfParser::machineName(quint16 e_machine)
{
    switch (e_machine) {
    case 0:
        return QStringLiteral("NONE");
    case 1:
        return QStringLiteral("M32");
    case 2:
        return QStringLiteral("SPARE");
    case 3:
        return QStringLiteral("386");
    case 4:
        return QStringLiteral("68K");
    case 5:
        return QStringLiteral("88K");
    case 7:
        return QStringLiteral("860");
    case 8:
        return QStringLiteral("MIPS");
    case 40:
        return QStringLiteral("ARM");
    case 243:
        return QStringLiteral("RISCV");
    default:
        return {};
    }
}

QString ElfParser::versionName(quint32 e_version)
{
    switch (e_version) {
    case 0:
        return QStringLiteral("NONE");
    case 1:
        return QStringLiteral("CURRENT");
    default:
        return {};
    }
}

QString ElfParser::sectionTypeName(quint32 sh_type)
{
    switch (sh_type) {
    case 0:
        return QStringLiteral("NULL");
    case 1:
        return QStringLiteral("PROGBITS");
    case 2:
        return QStringLiteral("SYMTAB");
    case 3:
        return QStringLiteral("STRTAB");
    case 4:
        return QStringLiteral("RELA");
    case 5:
        return QStringLiteral("HASH");
    case 6:
        return QStringLiteral("DYNAMIC");
    case 7:
        return QStringLiteral("NOTE");
    case 8:
        return QStringLiteral("NOBITS");
    case 9:
        return QStringLiteral("REL");
    case 10:
        return QStringLiteral("SHLIB");
    case 11:
        return QStringLiteral("DYNSYM");
    case 0x70000000u:
        return QStringLiteral("LOPROC");
    case 0x7FFFFFFFu:
        return QStringLiteral("HIPROC");
    case 0x80000000u:
        return QStringLiteral("LOUSER");
    case 0xFFFFFFFFu:
        return QStringLiteral("HIUSER");
    default:
        return {};
    }
}

QString ElfParser::segmentTypeName(quint32 p_type)
{
    switch (p_type) {
    case 0:
        return QStringLiteral("NULL");
    case 1:
        return QStringLiteral("LOAD");
    case 2:
        return QStringLiteral("DYNAMIC");
    case 3:
        return QStringLiteral("INTERP");
    case 4:
        return QStringLiteral("NOTE");
    case 5:
        return QStringLiteral("SHLIB");
    case 6:
        return QStringLiteral("PHDR");
    case 0x70000000u:
        return QStringLiteral("LOPROC");
    case 0x7FFFFFFFu:
        return QStringLiteral("HIPROC");
    default:
        return {};
    }
}

QString ElfParser::segmentFlagsName(quint32 p_flags)
{
    // Processor-specific high bits (the Arm linker sets some) carry no name.
    static const char *const names[] = {"NONE", "X", "W", "WX", "R", "RX", "RW", "RWX"};
    const quint32 low = p_flags & 0xFFu;
    return low < 8 ? QString::fromLatin1(names[low]) : QString();
}

QString ElfParser::symbolBindName(quint8 st_info)
{
    switch (st_info >> 4) {
    case 0:
        return QStringLiteral("LOCAL");
    case 1:
        return QStringLiteral("GLOBAL");
    case 2:
        return QStringLiteral("WEAK");
    case 13:
        return QStringLiteral("LOPROC");
    case 15:
        return QStringLiteral("HIPROC");
    default:
        return {};
    }
}

QString ElfParser::symbolTypeName(quint8 st_info)
{
    switch (st_info & 0xF) {
    case 0:
        return QStringLiteral("NOTYPE");
    case 1:
        return QStringLiteral("OBJECT");
    case 2:
        return QStringLiteral("FUNC");
    case 3:
        return QStringLiteral("SECTION");
    case 4:
        return QStringLiteral("FILE");
    case 13:
        return QStringLiteral("LOPROC");
    case 15:
        return QStringLiteral("HIPROC");
    default:
        return {};
    }
}

// ---- field access ------------------------------------------------------------------

bool ElfParser::inFile(quint64 off, quint64 len) const
{
    const quint64 size = quint64(curElfDatas.size());
    return off <= size && len <= size - off;
}

bool ElfParser::tableInFile(quint64 off, quint64 n, quint64 entSize, quint64 minSize) const
{
    return n == 0 || (entSize >= minSize && inFile(off, n * entSize));
}

quint8 ElfParser::rd8(quint64 off) const
{
    return inFile(off, 1) ? quint8(curElfDatas[int(off)]) : 0;
}

quint16 ElfParser::rd16(quint64 off) const
{
    if (!inFile(off, 2))
        return 0;
    return uint16FromBytes(QByteArray::fromRawData(curElfDatas.constData() + off, 2),
                           elfHeader.u_IsLSB)
        .second;
}

quint32 ElfParser::rd32(quint64 off) const
{
    if (!inFile(off, 4))
        return 0;
    return uint32FromBytes(QByteArray::fromRawData(curElfDatas.constData() + off, 4),
                           elfHeader.u_IsLSB)
        .second;
}

quint64 ElfParser::rd64(quint64 off) const
{
    if (!inFile(off, 8))
        return 0;
    return uint64FromBytes(QByteArray::fromRawData(curElfDatas.constData() + off, 8),
                           elfHeader.u_IsLSB)
        .second;
}

// ---- parsing -----------------------------------------------------------------------

bool ElfParser::parseElfFile(const QString &path)
{
    QFile f(path);
    // The whole file is held in one byte array, which cannot exceed 2 GB.
    if (!f.open(QIODevice::ReadOnly) || f.size() > qint64(std::numeric_limits<int>::max())) {
        *this = ElfParser();
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *this = ElfParser();
        return false;
    }
    return parseElfData(data);
}

bool ElfParser::parseElfData(const QByteArray &data)
{
    *this = ElfParser();
    curElfDatas = data;

    if (rd8(0) != 0x7F || rd8(1) != 'E' || rd8(2) != 'L' || rd8(3) != 'F')
        return false;
    const quint8 cls = rd8(4);
    elfHeader.u_Is32BitFile = (cls == 1 || cls == 2) ? cls : 3;
    const quint8 enc = rd8(5);
    elfHeader.u_IsLSB = (enc == LSB_FIRST_FORMAT || enc == MSB_FIRST_FORMAT) ? enc : 3;
    ElfFileVer = rd8(6);
    if (elfHeader.u_Is32BitFile == 3 || elfHeader.u_IsLSB == 3)
        return false;

    return parseHeader() && parseSections() && parseSegments();
}

bool ElfParser::parseHeader()
{
    ElfEHeader &h = elfHeader;
    h.e_type = rd16(16);
    h.e_type_str = typeName(h.e_type);
    h.e_machine = rd16(18);
    h.e_machine_str = machineName(h.e_machine);
    h.e_version = rd32(20);
    h.e_version_str = versionName(h.e_version);
    if (h.e_type_str.isEmpty() || h.e_machine_str.isEmpty() || h.e_version_str.isEmpty())
        return false;

    FieldCursor c{*this, 24};
    h.e_entry = c.addr();
    h.e_phoff = c.addr();
    h.e_shoff = c.addr();
    h.e_flags = c.u32();
    h.e_ehsize = c.u16();
    h.e_phentsize = c.u16();
    h.e_phnum = c.u16();
    h.e_shentsize = c.u16();
    h.e_shnum = c.u16();
    h.e_shstrndx = c.u16();
    return true;
}

bool ElfParser::parseSections()
{
    const ElfEHeader &h = elfHeader;
    const quint64 n = h.e_shnum;
    const quint64 entSize = h.e_shentsize;
    if (!tableInFile(h.e_shoff, n, entSize, is64() ? kShdrSize64 : kShdrSize32))
        return false;

    quint64 symtabBytes = 0;
    for (quint64 i = 0; i < n; ++i) {
        FieldCursor c{*this, h.e_shoff + i * entSize};
        ElfSectionHeader s;
        s.sh_name = c.u32();
        s.sh_type = c.u32();
        s.sh_flags = c.addr();
        s.sh_addr = c.addr();
        s.sh_offset = c.addr();
        s.sh_size = c.addr();
        s.sh_link = c.u32();
        s.sh_info = c.u32();
        s.sh_addralign = c.addr();
        s.sh_entsize = c.addr();
        s.sh_type_str = sectionTypeName(s.sh_type);
        if (s.sh_type == SHT_SYMTAB) {
            // A well-formed file has one symbol table; several that reuse the same bytes
            // would multiply the work without adding symbols, so their total is capped.
            symtabBytes += s.sh_size;
            if (symtabBytes > quint64(curElfDatas.size()) || !readSymbolTable(s))
                return false;
        }
        sectionHeaderTable.append(s);
    }

    if (n > 0) {
        if (h.e_shstrndx >= n)
            return false;
        const ElfSectionHeader &names = sectionHeaderTable[h.e_shstrndx];
        if (names.sh_type != SHT_NOBITS && !inFile(names.sh_offset, names.sh_size))
            return false;
    }
    for (int i = 0; i < sectionHeaderTable.size(); ++i) {
        ElfSectionHeader &s = sectionHeaderTable[i];
        s.sh_name_str = stringAt(h.e_shstrndx, s.sh_name);
        if (s.sh_name_str == QLatin1String(".strtab"))
            SymbolsNameSectionHeaderIndex = i;
    }
    if (!SymbolTable.isEmpty() && SymbolsNameSectionHeaderIndex > 0) {
        const ElfSectionHeader &names = sectionHeaderTable[SymbolsNameSectionHeaderIndex];
        if (names.sh_type != SHT_NOBITS && !inFile(names.sh_offset, names.sh_size))
            return false;
    }
    for (ElfSymbolHeader &sym : SymbolTable)
        sym.st_name_str = stringAt(SymbolsNameSectionHeaderIndex, sym.st_name);
    return true;
}

bool ElfParser::readSymbolTable(const ElfSectionHeader &sec)
{
    const quint64 entSize = sec.sh_entsize;
    if (entSize < (is64() ? kSymSize64 : kSymSize32))
        return false; // entry size 0 included: nothing to divide by
    const quint64 count = sec.sh_size / entSize;
    if (!inFile(sec.sh_offset, count * entSize))
        return false;
    SymbolTable.reserve(SymbolTable.size() + int(count));
    for (quint64 i = 0; i < count; ++i) {
        FieldCursor c{*this, sec.sh_offset + i * entSize};
        ElfSymbolHeader sym;
        sym.st_name = c.u32();
        // 64-bit files move info, other and shndx ahead of value and size.
        const auto readInfo = [&] {
            sym.st_info = c.u8();
            sym.st_other = c.u8();
            sym.st_shndx = c.u16();
        };
        if (is64())
            readInfo();
        sym.st_value = c.addr();
        sym.st_size = c.addr();
        if (!is64())
            readInfo();
        sym.st_bind_str = symbolBindName(sym.st_info);
        sym.st_type_str = symbolTypeName(sym.st_info);
        SymbolTable.append(sym);
    }
    return true;
}

QString ElfParser::stringAt(int sectionIndex, quint64 offset) const
{
    if (sectionIndex < 0 || sectionIndex >= sectionHeaderTable.size())
        return {};
    const ElfSectionHeader &s = sectionHeaderTable[sectionIndex];
    if (s.sh_type == SHT_NOBITS || offset >= s.sh_size || !inFile(s.sh_offset, s.sh_size))
        return {};
    const int begin = int(s.sh_offset + offset);
    const int end = int(s.sh_offset + s.sh_size);
    int stop = curElfDatas.indexOf('\0', begin);
    if (stop < 0 || stop > end)
        stop = end;
    return QString::fromUtf8(curElfDatas.constData() + begin, stop - begin);
}

bool ElfParser::parseSegments()
{
    const ElfEHeader &h = elfHeader;
    const quint64 n = h.e_phnum;
    const quint64 entSize = h.e_phentsize;
    if (!tableInFile(h.e_phoff, n, entSize, is64() ? kPhdrSize64 : kPhdrSize32))
        return false;
    for (quint64 i = 0; i < n; ++i) {
        FieldCursor c{*this, h.e_phoff + i * entSize};
        ElfProgramHeader p;
        p.p_type = c.u32();
        // 64-bit files move p_flags ahead of the address-sized fields.
        if (is64())
            p.p_flags = c.u32();
        p.p_offset = c.addr();
        p.p_vaddr = c.addr();
        p.p_paddr = c.addr();
        p.p_filesz = c.addr();
        p.p_memsz = c.addr();
        if (!is64())
            p.p_flags = c.u32();
        p.p_align = c.addr();
        p.p_type_str = segmentTypeName(p.p_type);
        p.p_flags_str = segmentFlagsName(p.p_flags);
        ProgramHeaderTable.append(p);
    }
    return true;
}

// ---- console dumps -----------------------------------------------------------------

void ElfParser::printElfInfo() const
{
    printElfHeader();
    printSectionHeaders();
    printProgramHeaders();
    printSymbols();
}

void ElfParser::printElfHeader() const
{
    const ElfEHeader &h = elfHeader;
    consoleLine(QStringLiteral("ELF header (class %1, byte order %2, file version %3)")
                    .arg(h.u_Is32BitFile == 2 ? 64 : 32)
                    .arg(h.u_IsLSB == MSB_FIRST_FORMAT ? QStringLiteral("MSB first")
                                                       : QStringLiteral("LSB first"))
                    .arg(ElfFileVer));
    consoleLine(QStringLiteral("  e_type: %1 %2").arg(both(h.e_type), h.e_type_str));
    consoleLine(QStringLiteral("  e_machine: %1 %2").arg(both(h.e_machine), h.e_machine_str));
    consoleLine(QStringLiteral("  e_version: %1 %2").arg(both(h.e_version), h.e_version_str));
    consoleLine(QStringLiteral("  e_entry: ") + both(h.e_entry));
    consoleLine(QStringLiteral("  e_phoff: ") + both(h.e_phoff));
    consoleLine(QStringLiteral("  e_shoff: ") + both(h.e_shoff));
    consoleLine(QStringLiteral("  e_flags: ") + both(h.e_flags));
    consoleLine(QStringLiteral("  e_ehsize: ") + both(h.e_ehsize));
    consoleLine(QStringLiteral("  e_phentsize: ") + both(h.e_phentsize));
    consoleLine(QStringLiteral("  e_phnum: ") + both(h.e_phnum));
    consoleLine(QStringLiteral("  e_shentsize: ") + both(h.e_shentsize));
    consoleLine(QStringLiteral("  e_shnum: ") + both(h.e_shnum));
    consoleLine(QStringLiteral("  e_shstrndx: ") + both(h.e_shstrndx));
}

void ElfParser::printSectionHeaders() const
{
    consoleLine(QStringLiteral("Section headers: %1").arg(sectionHeaderTable.size()));
    for (int i = 0; i < sectionHeaderTable.size(); ++i) {
        const ElfSectionHeader &s = sectionHeaderTable[i];
        consoleLine(QStringLiteral("  [%1] %2 type %3 %4")
                        .arg(i)
                        .arg(s.sh_name_str, both(s.sh_type), s.sh_type_str));
        consoleLine(QStringLiteral("      name %1, flags %2, addr %3, offset %4, size %5")
                        .arg(both(s.sh_name), both(s.sh_flags), both(s.sh_addr), both(s.sh_offset),
                             both(s.sh_size)));
        consoleLine(
            QStringLiteral("      link %1, info %2, addralign %3, entsize %4")
                .arg(both(s.sh_link), both(s.sh_info), both(s.sh_addralign), both(s.sh_entsize)));
    }
}

void ElfParser::printProgramHeaders() const
{
    consoleLine(QStringLiteral("Program headers: %1").arg(ProgramHeaderTable.size()));
    for (int i = 0; i < ProgramHeaderTable.size(); ++i) {
        const ElfProgramHeader &p = ProgramHeaderTable[i];
        consoleLine(QStringLiteral("  [%1] type %2 %3, flags %4 %5")
                        .arg(i)
                        .arg(both(p.p_type), p.p_type_str, both(p.p_flags), p.p_flags_str));
        consoleLine(QStringLiteral("      offset %1, vaddr %2, paddr %3, filesz %4, memsz %5, "
                                   "align %6")
                        .arg(both(p.p_offset), both(p.p_vaddr), both(p.p_paddr), both(p.p_filesz),
                             both(p.p_memsz), both(p.p_align)));
    }
}

void ElfParser::printSymbols() const
{
    consoleLine(QStringLiteral("Symbols: %1").arg(SymbolTable.size()));
    for (int i = 0; i < SymbolTable.size(); ++i) {
        const ElfSymbolHeader &s = SymbolTable[i];
        consoleLine(QStringLiteral("  [%1] %2 value %3, size %4, %5 %6, other %7, shndx %8")
                        .arg(i)
                        .arg(s.st_name_str, both(s.st_value), both(s.st_size), s.st_bind_str,
                             s.st_type_str, both(s.st_other), both(s.st_shndx)));
    }
}
