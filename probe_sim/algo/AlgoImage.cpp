#include "algo/AlgoImage.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>

namespace zsim
{

namespace
{
uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct ElfHandle {
    int fd = -1;
    Elf *elf = nullptr;
    ~ElfHandle()
    {
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            close(fd);
    }
};
} // namespace

uint32_t AlgoImage::function(const std::string &name) const
{
    auto it = funcs_.find(name);
    return it == funcs_.end() ? 0 : it->second;
}

bool AlgoImage::load(const std::string &path, std::string &error)
{
    *this = AlgoImage();
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "libelf is not usable";
        return false;
    }
    bool haveDevice = false;
    ElfHandle h;
    h.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (h.fd < 0) {
        error = "Could not open flash loader " + path;
        return false;
    }
    h.elf = elf_begin(h.fd, ELF_C_READ, nullptr);
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF) {
        error = "Flash loader " + path + " is not an ELF file";
        return false;
    }
    GElf_Ehdr eh;
    if (!gelf_getehdr(h.elf, &eh) || gelf_getclass(h.elf) != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB) {
        error = "Flash loader " + path + " is not a 32-bit little-endian ELF file";
        return false;
    }
    machine_ = eh.e_machine;
    if (!isArm() && !isRiscV()) {
        error = "Flash loader " + path + " is built for an unsupported machine";
        return false;
    }

    size_t phnum = 0;
    if (elf_getphdrnum(h.elf, &phnum) != 0) {
        error = "Flash loader " + path + " has no program headers";
        return false;
    }
    size_t fileSize = 0;
    char *raw = elf_rawfile(h.elf, &fileSize);
    if (!raw) {
        error = "Flash loader " + path + " cannot be read";
        return false;
    }
    struct Seg {
        uint32_t vaddr, off, filesz, memsz;
    };
    std::vector<Seg> loads;
    bool found = false;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(h.elf, static_cast<int>(i), &ph) || ph.p_type != PT_LOAD)
            continue;
        if (ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset) {
            error = "Flash loader " + path + " has a segment outside the file";
            return false;
        }
        Seg s{static_cast<uint32_t>(ph.p_vaddr), static_cast<uint32_t>(ph.p_offset),
              static_cast<uint32_t>(ph.p_filesz), static_cast<uint32_t>(ph.p_memsz)};
        loads.push_back(s);
        if (!found && (ph.p_flags & PF_X)) {
            found = true;
            segAddr_ = s.vaddr;
            segMem_ = s.memsz;
            seg_.assign(reinterpret_cast<uint8_t *>(raw) + s.off,
                        reinterpret_cast<uint8_t *>(raw) + s.off + s.filesz);
        }
    }
    if (!found || seg_.empty() || seg_.size() > 0x100000) {
        error = "Flash loader " + path + " has no executable load segment";
        return false;
    }

    // Symbols: entry functions and the device record.
    uint32_t devAddr = 0;
    bool devFound = false;
    Elf_Scn *scn = nullptr;
    while ((scn = elf_nextscn(h.elf, scn)) != nullptr) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0)
            continue;
        Elf_Data *data = elf_getdata(scn, nullptr);
        if (!data)
            continue;
        size_t count = sh.sh_size / sh.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym))
                break;
            const char *name = elf_strptr(h.elf, sh.sh_link, sym.st_name);
            if (!name || GELF_ST_BIND(sym.st_info) != STB_GLOBAL)
                continue;
            if (GELF_ST_TYPE(sym.st_info) == STT_FUNC)
                funcs_[name] = static_cast<uint32_t>(sym.st_value);
            else if (GELF_ST_TYPE(sym.st_info) == STT_OBJECT &&
                     std::strcmp(name, "FlashDevice") == 0) {
                devAddr = static_cast<uint32_t>(sym.st_value);
                devFound = true;
            }
        }
    }
    if (!hasFunction("Init") || !hasFunction("ProgramPage") || !hasFunction("EraseSector")) {
        error = "Flash loader " + path + " lacks Init, EraseSector or ProgramPage";
        return false;
    }
    if (devFound) {
        for (const Seg &s : loads) {
            if (devAddr >= s.vaddr && devAddr - s.vaddr + 160 <= s.filesz) {
                const uint8_t *p = reinterpret_cast<uint8_t *>(raw) + s.off + (devAddr - s.vaddr);
                uint32_t avail = s.filesz - (devAddr - s.vaddr);
                dev_.vers = le16(p);
                dev_.devName.assign(reinterpret_cast<const char *>(p + 2),
                                    strnlen(reinterpret_cast<const char *>(p + 2), 128));
                dev_.devType = le16(p + 130);
                dev_.devAdr = le32(p + 132);
                dev_.szDev = le32(p + 136);
                dev_.szPage = le32(p + 140);
                dev_.res = le32(p + 144);
                dev_.valEmpty = p[148];
                dev_.toProg = le32(p + 152);
                dev_.toErase = le32(p + 156);
                for (uint32_t o = 160; o + 8 <= avail && o < 160 + 512 * 8; o += 8) {
                    uint32_t sz = le32(p + o), off = le32(p + o + 4);
                    if (sz == 0xFFFFFFFFu && off == 0xFFFFFFFFu)
                        break;
                    dev_.sectors.push_back({sz, off});
                }
                haveDevice = true;
                break;
            }
        }
    }
    if (!haveDevice) {
        error = "Flash loader " + path + " has no FlashDevice record";
        return false;
    }
    return true;
}

std::vector<std::pair<uint32_t, uint32_t>> AlgoImage::sectorList() const
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const auto &s = dev_.sectors;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i].size == 0)
            break;
        uint32_t end = i + 1 < s.size() ? s[i + 1].offset : dev_.szDev;
        for (uint32_t off = s[i].offset; off < end && off < dev_.szDev; off += s[i].size) {
            out.emplace_back(dev_.devAdr + off, s[i].size);
            if (out.size() > 65536)
                return out;
        }
    }
    return out;
}

} // namespace zsim
