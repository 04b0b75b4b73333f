// libFuzzer entry: parse arbitrary bytes as an ELF file and walk every record read.
#include "ElfParse/ElfParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ElfParser p;
    const bool ok = p.parseElfData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    size_t sum = ok ? 1 : 0;
    for (const ElfSectionHeader &s : p.sectionHeaderTable)
        sum += size_t(s.sh_name_str.size()) + s.sh_type_str.size();
    for (const ElfProgramHeader &ph : p.ProgramHeaderTable)
        sum += size_t(ph.p_type_str.size()) + ph.p_flags_str.size();
    for (const ElfSymbolHeader &s : p.SymbolTable)
        sum += size_t(s.st_name_str.size()) + s.st_bind_str.size() + s.st_type_str.size();
    // Keep the walk from being optimised away.
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
