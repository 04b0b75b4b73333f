#pragma once
// A small writer of 32-bit ELF files for tests: loadable segments of chosen sizes and
// flags, each with a section of its own, and a symbol table with its names.

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace testelf
{

constexpr uint8_t GLOBAL_FUNC = 0x12, LOCAL_FUNC = 0x02, WEAK_FUNC = 0x22;

struct Symbol {
    std::string name;
    uint32_t value;
    uint8_t info = GLOBAL_FUNC;
    uint16_t shndx = 1;
};

struct Segment {
    std::string sectionName;
    uint32_t type = 1; // LOAD
    uint32_t flags = 0x30000007;
    uint32_t vaddr = 0;
    QByteArray bytes;
    uint32_t zeroFill = 0; // memory size beyond the file's bytes
};

struct ImageLayout {
    bool bigEndian = false;
    uint16_t type = 2;     // EXEC
    uint16_t machine = 40; // ARM
    std::vector<Segment> segments;
    std::vector<Symbol> symbols;
};

class Writer
{
public:
    explicit Writer(bool big) : big_(big) {}
    QByteArray out;
    void u8(uint32_t v) { out.append(char(v & 0xFF)); }
    void u16(uint32_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void at32(int off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[off + i] = char(v >> (8 * (big_ ? 3 - i : i)));
    }
    void align(int n)
    {
        while (out.size() % n)
            out.append('\0');
    }

private:
    void put(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            out.append(char(v >> (8 * (big_ ? n - 1 - i : i))));
    }
    bool big_;
};

// Code of a given size: recognisable bytes, so that a copy can be checked.
inline QByteArray codeBytes(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

inline QByteArray build(const ImageLayout &profile)
{
    Writer w(profile.bigEndian);
    // Header, patched once the offsets are known.
    w.out.append("\x7F"
                 "ELF",
                 4);
    w.u8(1);
    w.u8(profile.bigEndian ? 2 : 1);
    w.u8(1);
    w.out.append(QByteArray(9, '\0'));
    w.u16(profile.type);
    w.u16(profile.machine);
    w.u32(1);
    w.u32(0); // entry
    w.u32(0); // phoff, patched
    w.u32(0); // shoff, patched
    w.u32(0x05000200);
    w.u16(52);
    w.u16(32);
    w.u16(uint32_t(profile.segments.size()));
    w.u16(40);
    const uint32_t nsec = uint32_t(profile.segments.size()) + 4;
    w.u16(nsec);
    w.u16(nsec - 1);

    std::vector<uint32_t> segOff;
    for (const Segment &s : profile.segments) {
        segOff.push_back(uint32_t(w.out.size()));
        w.out.append(s.bytes);
    }
    w.align(4);

    QByteArray strtab(1, '\0');
    std::vector<uint32_t> symName;
    for (const Symbol &s : profile.symbols) {
        symName.push_back(uint32_t(strtab.size()));
        strtab.append(s.name.c_str(), int(s.name.size() + 1));
    }
    const uint32_t strtabOff = uint32_t(w.out.size());
    w.out.append(strtab);
    w.align(4);

    const uint32_t symtabOff = uint32_t(w.out.size());
    for (int i = 0; i < 16; ++i)
        w.u8(0);
    for (size_t i = 0; i < profile.symbols.size(); ++i) {
        const Symbol &s = profile.symbols[i];
        w.u32(symName[i]);
        w.u32(s.value);
        w.u32(4);
        w.u8(s.info);
        w.u8(0);
        w.u16(s.shndx);
    }
    const uint32_t symtabSize = uint32_t(w.out.size()) - symtabOff;

    QByteArray shstr(1, '\0');
    std::vector<uint32_t> secName;
    for (const Segment &s : profile.segments) {
        secName.push_back(uint32_t(shstr.size()));
        shstr.append(s.sectionName.c_str(), int(s.sectionName.size() + 1));
    }
    const uint32_t nSymtab = uint32_t(shstr.size());
    shstr.append(".symtab\0", 8);
    const uint32_t nStrtab = uint32_t(shstr.size());
    shstr.append(".strtab\0", 8);
    const uint32_t nShstrtab = uint32_t(shstr.size());
    shstr.append(".shstrtab\0", 10);
    const uint32_t shstrOff = uint32_t(w.out.size());
    w.out.append(shstr);
    w.align(4);

    const uint32_t phoff = uint32_t(w.out.size());
    for (size_t i = 0; i < profile.segments.size(); ++i) {
        const Segment &s = profile.segments[i];
        w.u32(s.type);
        w.u32(segOff[i]);
        w.u32(s.vaddr);
        w.u32(s.vaddr);
        w.u32(uint32_t(s.bytes.size()));
        w.u32(uint32_t(s.bytes.size()) + s.zeroFill);
        w.u32(s.flags);
        w.u32(4);
    }

    const uint32_t shoff = uint32_t(w.out.size());
    auto section = [&w](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off,
                        uint32_t size, uint32_t link, uint32_t info, uint32_t entsize) {
        for (uint32_t v : {name, type, flags, addr, off, size, link, info, 4u, entsize})
            w.u32(v);
    };
    section(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < profile.segments.size(); ++i) {
        const Segment &s = profile.segments[i];
        section(secName[i], 1, (s.flags & 1) ? 6 : 2, s.vaddr, segOff[i], uint32_t(s.bytes.size()),
                0, 0, 0);
    }
    const uint32_t strtabIndex = uint32_t(profile.segments.size()) + 2;
    section(nSymtab, 2, 0, 0, symtabOff, symtabSize, strtabIndex, 1, 16);
    section(nStrtab, 3, 0, 0, strtabOff, uint32_t(strtab.size()), 0, 0, 0);
    section(nShstrtab, 3, 0, 0, shstrOff, uint32_t(shstr.size()), 0, 0, 0);

    w.at32(28, phoff);
    w.at32(32, shoff);
    return w.out;
}

// The five entry functions at the given values (Thumb bit included by the caller).
inline std::vector<Symbol> entrySymbols(uint32_t init = 1, uint8_t info = GLOBAL_FUNC)
{
    return {{"Init", init, info},
            {"UnInit", init + 0x20, info},
            {"EraseChip", init + 0x40, info},
            {"EraseSector", init + 0x60, info},
            {"ProgramPage", init + 0x80, info},
            {"BlankCheck", init + 0xA0, info},
            {"FlashDevice", 0x2B0, 0x11, 2}};
}

} // namespace testelf
