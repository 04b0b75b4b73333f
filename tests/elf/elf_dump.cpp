// Prints what ElfParser read from an ELF file as one canonical text, so that a peer
// reader's view of the same file can be compared line by line.
// Exit code 0: parsed, 2: refused, 1: usage.
#include "ElfParse/ElfParser.h"

#include <QStringList>

#include <cstdio>

static QString h(quint64 v)
{
    return QStringLiteral("0x") + QString::number(v, 16);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: elf_dump FILE\n");
        return 1;
    }
    ElfParser p;
    if (!p.parseElfFile(QString::fromLocal8Bit(argv[1]))) {
        std::printf("refused\n");
        return 2;
    }
    QStringList out;
    const ElfEHeader &e = p.elfHeader;
    out << QStringLiteral("class %1 data %2").arg(e.u_Is32BitFile == 2 ? 64 : 32).arg(e.u_IsLSB);
    out << QStringLiteral("header type %1 machine %2 version %3 entry %4 phoff %5 shoff %6 "
                          "flags %7 ehsize %8 phentsize %9")
                   .arg(h(e.e_type), h(e.e_machine), h(e.e_version), h(e.e_entry), h(e.e_phoff),
                        h(e.e_shoff), h(e.e_flags), h(e.e_ehsize), h(e.e_phentsize)) +
               QStringLiteral(" phnum %1 shentsize %2 shnum %3 shstrndx %4")
                   .arg(h(e.e_phnum), h(e.e_shentsize), h(e.e_shnum), h(e.e_shstrndx));
    for (int i = 0; i < p.sectionHeaderTable.size(); ++i) {
        const ElfSectionHeader &s = p.sectionHeaderTable[i];
        out << QStringLiteral("section %1 name '%2' type %3 flags %4 addr %5 offset %6 size %7 "
                              "link %8 info %9")
                       .arg(i)
                       .arg(s.sh_name_str, h(s.sh_type), h(s.sh_flags), h(s.sh_addr),
                            h(s.sh_offset), h(s.sh_size), h(s.sh_link), h(s.sh_info)) +
                   QStringLiteral(" addralign %1 entsize %2")
                       .arg(h(s.sh_addralign), h(s.sh_entsize));
    }
    for (int i = 0; i < p.ProgramHeaderTable.size(); ++i) {
        const ElfProgramHeader &s = p.ProgramHeaderTable[i];
        out << QStringLiteral("segment %1 type %2 offset %3 vaddr %4 paddr %5 filesz %6 memsz %7 "
                              "flags %8 align %9")
                   .arg(i)
                   .arg(h(s.p_type), h(s.p_offset), h(s.p_vaddr), h(s.p_paddr), h(s.p_filesz),
                        h(s.p_memsz), h(s.p_flags), h(s.p_align));
    }
    for (int i = 0; i < p.SymbolTable.size(); ++i) {
        const ElfSymbolHeader &s = p.SymbolTable[i];
        out << QStringLiteral("symbol %1 name '%2' value %3 size %4 info %5 other %6 shndx %7")
                   .arg(i)
                   .arg(s.st_name_str, h(s.st_value), h(s.st_size), h(s.st_info), h(s.st_other),
                        h(s.st_shndx));
    }
    const QByteArray text = (out.join('\n') + '\n').toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
