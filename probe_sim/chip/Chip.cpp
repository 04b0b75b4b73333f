#include "chip/Chip.h"

#include <algorithm>
#include <cstring>

namespace zsim
{

using namespace flashreg;

namespace
{
constexpr int kBusyReads = 3; // status reads that still show BSY after an operation starts

bool inRange(uint32_t addr, uint32_t n, uint32_t base, uint32_t size)
{
    return size != 0 && addr >= base && n <= size && addr - base <= size - n;
}
} // namespace

Chip::Chip(const ChipProfile &profile) : profile_(profile)
{
    nv.flash.assign(profile_.flashSize, 0xFF);
    nv.opt.assign(profile_.optSize, 0xFF);
    nv.eeprom.assign(profile_.eepromSize, 0xFF);
    nv.mcc.assign(profile_.mccSize, 0xFF);
    for (size_t i = 0; i < nv.uid.size(); ++i)
        nv.uid[i] = static_cast<uint8_t>(0x30 + i);
    ram.assign(profile_.ramSize, 0);
    gpio.assign(0x1000 / 4, 0);
    factoryReset();
}

void Chip::factoryReset()
{
    std::fill(nv.flash.begin(), nv.flash.end(), 0xFF);
    std::fill(nv.eeprom.begin(), nv.eeprom.end(), 0xFF);
    std::fill(nv.mcc.begin(), nv.mcc.end(), 0xFF);
    // The defaults the option algorithm's EraseChip writes: level 0, then 0xFF/0x00
    // pairs up to WRP3; anything above stays erased.
    std::fill(nv.opt.begin(), nv.opt.end(), 0xFF);
    nv.opt[0] = 0xAA;
    nv.opt[1] = 0x55;
    for (uint32_t a = 2; a < 0x10 && a + 1 < nv.opt.size(); a += 2) {
        nv.opt[a] = 0xFF;
        nv.opt[a + 1] = 0x00;
    }
    nvDirty = true;
    touchFlash();
    systemReset();
}

void Chip::touchFlash()
{
    staleFlash.add(0, profile_.flashSize);
}

void Chip::touchFlash(uint32_t addr, uint32_t n)
{
    staleFlash.add(addr - profile_.flashBase, n);
}

void Chip::systemReset()
{
    fr = FlashRegs{};
    rccCfgr4 = 0;
    iwdg = Iwdg{};
    std::fill(gpio.begin(), gpio.end(), 0);
    loadOptionRegisters();
}

void Chip::loadOptionRegisters()
{
    // Only the fields with a register mirror take part in the complement check.
    bool mismatch = false;
    auto field = [&](uint32_t off) -> uint8_t {
        if (off + 1 >= nv.opt.size())
            return 0xFF;
        uint8_t v = nv.opt[off];
        if (static_cast<uint8_t>(~v) != nv.opt[off + 1])
            mismatch = true;
        return v;
    };
    uint8_t rdp = field(0);
    uint8_t user = field(2);
    uint8_t data0 = field(4);
    uint8_t data1 = field(6);
    uint32_t wrpr = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t w = 0xFF;
        if (i < profile_.wrpBytes)
            w = field(8 + 2 * i);
        wrpr |= static_cast<uint32_t>(w) << (8 * i);
    }
    uint32_t rdprt = 1; // any other value than the two keys: level 1
    if (rdp == 0xAA && nv.opt[1] == 0x55)
        rdprt = 0;
    else if (rdp == 0xCC && nv.opt[1] == 0x33)
        rdprt = 3;
    fr.obr = (mismatch ? 1u : 0u) | (rdprt << 1) | (static_cast<uint32_t>(user) << 8) |
             (static_cast<uint32_t>(data0) << 16) | (static_cast<uint32_t>(data1) << 24);
    fr.wrpr = wrpr;
}

int Chip::rdpLevel() const
{
    uint32_t r = (fr.obr >> 1) & 3u;
    return r == 0 ? 0 : (r == 3 ? 2 : 1);
}

void Chip::setRdpOptionByte(int level)
{
    uint8_t v = level == 0 ? 0xAA : (level == 2 ? 0xCC : 0xBB);
    nv.opt[0] = v;
    nv.opt[1] = static_cast<uint8_t>(~v);
    nvDirty = true;
}

bool Chip::isRam(uint32_t addr, uint32_t n) const
{
    return inRange(addr, n, profile_.ramBase, profile_.ramSize);
}
bool Chip::isMainFlash(uint32_t addr, uint32_t n) const
{
    return inRange(addr, n, profile_.flashBase, profile_.flashSize);
}
bool Chip::isFlashAlias(uint32_t addr, uint32_t n) const
{
    return inRange(addr, n, 0, profile_.flashSize);
}
bool Chip::isPeripheral(uint32_t addr) const
{
    return (addr >= kFlashRegBase && addr < kFlashRegBase + 0x400) ||
           (addr >= kRccBase && addr < kRccBase + 0x400) ||
           (addr >= kIwdgBase && addr < kIwdgBase + 0x400) ||
           (profile_.gpioBase && addr >= profile_.gpioBase && addr < profile_.gpioBase + 0x1000);
}

uint8_t *Chip::nvPtr(uint32_t addr, uint32_t n)
{
    return const_cast<uint8_t *>(static_cast<const Chip *>(this)->nvPtr(addr, n));
}

const uint8_t *Chip::nvPtr(uint32_t addr, uint32_t n) const
{
    if (inRange(addr, n, profile_.flashBase, profile_.flashSize))
        return nv.flash.data() + (addr - profile_.flashBase);
    if (inRange(addr, n, profile_.optBase, profile_.optSize))
        return nv.opt.data() + (addr - profile_.optBase);
    if (inRange(addr, n, profile_.eepromBase, profile_.eepromSize))
        return nv.eeprom.data() + (addr - profile_.eepromBase);
    if (inRange(addr, n, profile_.mccBase, profile_.mccSize))
        return nv.mcc.data() + (addr - profile_.mccBase);
    return nullptr;
}

bool Chip::rawRead(uint32_t addr, uint8_t *out, uint32_t n) const
{
    const uint8_t *p = nvPtr(addr, n);
    if (!p)
        return false;
    std::memcpy(out, p, n);
    return true;
}

bool Chip::rawWrite(uint32_t addr, const uint8_t *data, uint32_t n)
{
    uint8_t *p = nvPtr(addr, n);
    if (!p)
        return false;
    std::memcpy(p, data, n);
    nvDirty = true;
    touchFlash();
    return true;
}

BusResult Chip::read(uint32_t addr, uint8_t *out, uint32_t n, Master who)
{
    if (n == 0)
        return BusResult::Ok;
    if (isRam(addr, n)) {
        std::memcpy(out, ram.data() + (addr - profile_.ramBase), n);
        return BusResult::Ok;
    }
    const bool guarded = who == Master::Debugger && rdpLevel() >= 1;
    if (isFlashAlias(addr, n)) {
        if (guarded)
            return BusResult::Protected;
        std::memcpy(out, nv.flash.data() + addr, n);
        return BusResult::Ok;
    }
    if (isMainFlash(addr, n) || inRange(addr, n, profile_.eepromBase, profile_.eepromSize)) {
        if (guarded)
            return BusResult::Protected;
        std::memcpy(out, nvPtr(addr, n), n);
        return BusResult::Ok;
    }
    if (inRange(addr, n, kSysMemBase, kSysMemSize)) {
        if (guarded && !profile_.optReadableUnderRdp && addr + n > profile_.optBase &&
            addr < profile_.optBase + profile_.optSize)
            return BusResult::Protected;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t a = addr + i;
            uint8_t b = 0xFF;
            if (const uint8_t *p = nvPtr(a, 1))
                b = *p;
            else if (a >= profile_.uidAddr && a < profile_.uidAddr + 12)
                b = nv.uid[a - profile_.uidAddr];
            else if (a == profile_.flashSizeAddr)
                b = static_cast<uint8_t>((profile_.flashSize / 1024) & 0xFF);
            else if (a == profile_.flashSizeAddr + 1)
                b = static_cast<uint8_t>((profile_.flashSize / 1024) >> 8);
            out[i] = b;
        }
        return BusResult::Ok;
    }
    if (isPeripheral(addr) && isPeripheral(addr + n - 1)) {
        // Registers are read as whole words; bytes of a word come from one read.
        uint32_t i = 0;
        while (i < n) {
            uint32_t a = addr + i;
            uint32_t word = readPeripheral(a & ~3u, 4);
            uint32_t take = std::min<uint32_t>(4 - (a & 3u), n - i);
            for (uint32_t k = 0; k < take; ++k)
                out[i + k] = static_cast<uint8_t>(word >> (8 * ((a & 3u) + k)));
            i += take;
        }
        return BusResult::Ok;
    }
    return BusResult::BusError;
}

BusResult Chip::write(uint32_t addr, const uint8_t *data, uint32_t n, Master who)
{
    if (n == 0)
        return BusResult::Ok;
    if (isRam(addr, n)) {
        std::memcpy(ram.data() + (addr - profile_.ramBase), data, n);
        // Code the debugger puts into RAM must not meet stale translations of the core.
        if (who == Master::Debugger)
            staleRam.add(addr, n);
        return BusResult::Ok;
    }
    if (isPeripheral(addr) && isPeripheral(addr + n - 1)) {
        if (n == 4 || n == 2 || n == 1) {
            uint32_t v = 0;
            for (uint32_t k = 0; k < n; ++k)
                v |= static_cast<uint32_t>(data[k]) << (8 * k);
            writePeripheral(addr, n, v);
            return BusResult::Ok;
        }
        if (n % 4 == 0 && (addr & 3u) == 0) {
            for (uint32_t i = 0; i < n; i += 4)
                write(addr + i, data + i, 4, who);
            return BusResult::Ok;
        }
        return BusResult::BusError;
    }
    const bool flashLike =
        isMainFlash(addr, n) || inRange(addr, n, profile_.mccBase, profile_.mccSize);
    if (flashLike) {
        if (!(fr.cr & CR_PG))
            return BusResult::BusError; // flash is written through the controller only
        if (n != 2 || (addr & 1u)) {
            fr.sr |= SR_PGERR;
            return BusResult::Ok;
        }
        programHalfWord(addr, static_cast<uint16_t>(data[0] | (data[1] << 8)));
        return BusResult::Ok;
    }
    if (inRange(addr, n, profile_.optBase, profile_.optSize)) {
        if (!(fr.cr & CR_OPTPG))
            return BusResult::BusError;
        if (n != 2 || (addr & 1u)) {
            fr.sr |= SR_PGERR;
            return BusResult::Ok;
        }
        programOptionHalfWord(addr, static_cast<uint16_t>(data[0] | (data[1] << 8)));
        return BusResult::Ok;
    }
    if (inRange(addr, n, profile_.eepromBase, profile_.eepromSize)) {
        if (!(fr.ecr & ECR_EEPROM_BPG))
            return BusResult::BusError;
        if (n != 1) {
            fr.sr |= SR_PGERR;
            return BusResult::Ok;
        }
        programEepromByte(addr, data[0]);
        return BusResult::Ok;
    }
    if (inRange(addr, n, kSysMemBase, kSysMemSize) || isFlashAlias(addr, n))
        return BusResult::BusError; // read-only system memory and boot alias
    return BusResult::BusError;
}

bool Chip::wrpProtectsPage(uint32_t addr) const
{
    uint32_t bit = (addr - profile_.flashBase) / profile_.wrpGranule;
    if (bit >= 32)
        return false;
    return ((fr.wrpr >> bit) & 1u) == 0;
}

void Chip::startOperation(double seconds)
{
    flashBusySeconds += seconds;
    if (faultDropEopAt >= 0 && operations == static_cast<uint64_t>(faultDropEopAt))
        fr.pendingEop = false;
    else
        fr.pendingEop = true;
    ++operations;
    fr.busyReads = kBusyReads;
    fr.sr |= SR_BSY;
}

void Chip::failOperation(uint32_t flag)
{
    ++operations;
    fr.sr |= flag;
}

// Stores a half-word into erased bytes; false, with PGERR raised, when they are not blank.
bool Chip::writeErasedHalfWord(uint32_t addr, uint16_t value)
{
    uint8_t *p = nvPtr(addr, 2);
    if (p[0] != 0xFF || p[1] != 0xFF) {
        failOperation(SR_PGERR);
        return false;
    }
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    nvDirty = true;
    return true;
}

void Chip::programHalfWord(uint32_t addr, uint16_t value)
{
    const bool mcc = inRange(addr, 2, profile_.mccBase, profile_.mccSize);
    if ((fr.cr & CR_LOCK) || (!mcc && (rdpLevel() >= 1 || wrpProtectsPage(addr)))) {
        failOperation(SR_WRPRTERR);
        return;
    }
    if (!writeErasedHalfWord(addr, value))
        return;
    if (!mcc)
        touchFlash(addr, 2);
    startOperation(kHalfWordProgramSeconds);
}

void Chip::programOptionHalfWord(uint32_t addr, uint16_t value)
{
    if ((fr.cr & CR_LOCK) || !(fr.cr & CR_OPTWRE) || rdpLevel() == 2) {
        failOperation(SR_WRPRTERR);
        return;
    }
    if (writeErasedHalfWord(addr, value))
        startOperation(kHalfWordProgramSeconds);
}

void Chip::programEepromByte(uint32_t addr, uint8_t value)
{
    if ((fr.cr & CR_LOCK) || rdpLevel() >= 1) {
        failOperation(SR_WRPRTERR);
        return;
    }
    // Data EEPROM bytes are rewritable without a separate erase.
    *nvPtr(addr, 1) = value;
    nvDirty = true;
    startOperation(kHalfWordProgramSeconds);
}

void Chip::runStart()
{
    if (fr.cr & CR_LOCK) {
        failOperation(SR_WRPRTERR);
        return;
    }
    const uint32_t ar = fr.ar;
    if (fr.ecr & ECR_EEPROM_ER) {
        if (!inRange(ar, 1, profile_.eepromBase, profile_.eepromSize) || rdpLevel() >= 1) {
            failOperation(SR_WRPRTERR);
            return;
        }
        *nvPtr(ar, 1) = 0xFF;
        nvDirty = true;
        startOperation(kHalfWordProgramSeconds);
        return;
    }
    if (fr.cr & CR_MER) {
        for (uint32_t a = profile_.flashBase; a < profile_.flashBase + profile_.flashSize;
             a += profile_.wrpGranule) {
            if (wrpProtectsPage(a)) {
                failOperation(SR_WRPRTERR);
                return;
            }
        }
        if (rdpLevel() >= 1) {
            failOperation(SR_WRPRTERR);
            return;
        }
        std::fill(nv.flash.begin(), nv.flash.end(), 0xFF);
        nvDirty = true;
        touchFlash();
        startOperation(kMassEraseSeconds);
        return;
    }
    if (fr.cr & CR_PER) {
        if (inRange(ar, 1, profile_.mccBase, profile_.mccSize)) {
            std::fill(nv.mcc.begin(), nv.mcc.end(), 0xFF);
            nvDirty = true;
            startOperation(kPageEraseSeconds);
            return;
        }
        if (!isMainFlash(ar, 1) || rdpLevel() >= 1 || wrpProtectsPage(ar)) {
            failOperation(SR_WRPRTERR);
            return;
        }
        uint32_t page = (ar - profile_.flashBase) / profile_.pageSize * profile_.pageSize;
        std::fill(nv.flash.begin() + page, nv.flash.begin() + page + profile_.pageSize, 0xFF);
        nvDirty = true;
        touchFlash(profile_.flashBase + page, profile_.pageSize);
        startOperation(kPageEraseSeconds);
        return;
    }
    if (fr.cr & CR_OPTER) {
        if (!(fr.cr & CR_OPTWRE) || rdpLevel() == 2 ||
            !inRange(ar, 1, profile_.optBase, profile_.optSize)) {
            failOperation(SR_WRPRTERR);
            return;
        }
        if (ar == profile_.optBase && rdpLevel() == 1) {
            // Leaving level 1 takes the protected content with it.
            std::fill(nv.flash.begin(), nv.flash.end(), 0xFF);
            std::fill(nv.eeprom.begin(), nv.eeprom.end(), 0xFF);
            touchFlash();
        }
        *nvPtr(ar, 1) = 0xFF;
        nvDirty = true;
        startOperation(kPageEraseSeconds);
        return;
    }
}

uint32_t Chip::readFlashReg(uint32_t off)
{
    switch (off) {
    case ACR:
        return fr.acr;
    case SR: {
        if (fr.busyReads > 0) {
            if (!faultHangBusy)
                --fr.busyReads;
            return fr.sr | SR_BSY;
        }
        fr.sr &= ~SR_BSY;
        if (fr.pendingEop) {
            fr.sr |= SR_EOP;
            fr.pendingEop = false;
        }
        return fr.sr;
    }
    case CR:
        return fr.cr;
    case AR:
        return fr.ar;
    case OBR:
        return fr.obr;
    case WRPR:
        return fr.wrpr;
    case ECR:
        return fr.ecr;
    default:
        return 0;
    }
}

void Chip::writeFlashReg(uint32_t off, uint32_t v)
{
    switch (off) {
    case ACR:
        fr.acr = v;
        break;
    case KEYR:
        if (!(fr.cr & CR_LOCK) || fr.keyFailed)
            break;
        if (fr.keyStage == 0 && v == kFlashKey1) {
            fr.keyStage = 1;
        } else if (fr.keyStage == 1 && v == kFlashKey2) {
            fr.keyStage = 0;
            fr.cr &= ~CR_LOCK;
        } else {
            fr.keyStage = 0;
            fr.keyFailed = true;
        }
        break;
    case OPTKEYR:
        if (fr.cr & CR_LOCK) {
            fr.optKeyStage = 0;
            break;
        }
        if (fr.optKeyStage == 0 && v == kFlashKey1) {
            fr.optKeyStage = 1;
        } else if (fr.optKeyStage == 1 && v == kFlashKey2) {
            fr.optKeyStage = 0;
            fr.cr |= CR_OPTWRE;
        } else {
            fr.optKeyStage = 0;
        }
        break;
    case SR:
        fr.sr &= ~(v & (SR_EOP | SR_WRPRTERR | SR_PGERR));
        break;
    case CR: {
        // LOCK can only be set by software; OPTWRE only cleared; STRT starts and self-clears.
        uint32_t keep = fr.cr & (CR_LOCK | CR_OPTWRE);
        uint32_t next = (v & ~(CR_LOCK | CR_OPTWRE | CR_STRT)) | keep;
        if (v & CR_LOCK)
            next |= CR_LOCK;
        if (!(v & CR_OPTWRE))
            next &= ~CR_OPTWRE;
        fr.cr = next;
        if (v & CR_STRT)
            runStart();
        break;
    }
    case AR:
        fr.ar = v;
        break;
    case ECR:
        fr.ecr = v & (ECR_BPG | ECR_EEPROM_ER | ECR_EEPROM_BPG);
        break;
    default:
        break;
    }
}

uint32_t Chip::readPeripheral(uint32_t addr, unsigned size)
{
    uint32_t word = 0;
    uint32_t base = addr & ~3u;
    if (base >= kFlashRegBase && base < kFlashRegBase + 0x400)
        word = readFlashReg(base - kFlashRegBase);
    else if (base == kRccCfgr4)
        word = rccCfgr4;
    else if (base >= kIwdgBase && base < kIwdgBase + 0x400) {
        uint32_t off = base - kIwdgBase;
        word = off == 4 ? iwdg.pr : (off == 8 ? iwdg.rlr : 0);
    } else if (profile_.gpioBase && base >= profile_.gpioBase && base < profile_.gpioBase + 0x1000)
        word = gpio[(base - profile_.gpioBase) / 4];
    if (size >= 4)
        return word;
    uint32_t shift = 8 * (addr & 3u);
    uint32_t mask = size == 1 ? 0xFFu : 0xFFFFu;
    return (word >> shift) & mask;
}

void Chip::writePeripheral(uint32_t addr, unsigned size, uint32_t value)
{
    uint32_t base = addr & ~3u;
    uint32_t v = value;
    if (size < 4) {
        // Narrow writes to these registers act on the addressed bytes of the word.
        uint32_t shift = 8 * (addr & 3u);
        uint32_t mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
        uint32_t old = 0;
        if (base >= kFlashRegBase && base < kFlashRegBase + 0x400) {
            uint32_t off = base - kFlashRegBase;
            old = off == CR
                      ? fr.cr
                      : (off == ECR ? fr.ecr : (off == AR ? fr.ar : (off == ACR ? fr.acr : 0)));
        } else if (base == kRccCfgr4)
            old = rccCfgr4;
        else if (profile_.gpioBase && base >= profile_.gpioBase &&
                 base < profile_.gpioBase + 0x1000)
            old = gpio[(base - profile_.gpioBase) / 4];
        v = (old & ~mask) | ((value << shift) & mask);
    }
    if (base >= kFlashRegBase && base < kFlashRegBase + 0x400) {
        writeFlashReg(base - kFlashRegBase, v);
    } else if (base == kRccCfgr4) {
        rccCfgr4 = v;
    } else if (base >= kIwdgBase && base < kIwdgBase + 0x400) {
        uint32_t off = base - kIwdgBase;
        if (off == 0) {
            uint32_t key = v & 0xFFFF;
            if (key == 0x5555)
                iwdg.accessEnabled = true;
            else if (key == 0xAAAA) {
                ++watchdogReloads;
                iwdg.accessEnabled = false;
            } else if (key == 0xCCCC)
                iwdg.started = true;
        } else if (iwdg.accessEnabled && off == 4) {
            iwdg.pr = v & 7u;
        } else if (iwdg.accessEnabled && off == 8) {
            iwdg.rlr = v & 0xFFFu;
        }
    } else if (profile_.gpioBase && base >= profile_.gpioBase &&
               base < profile_.gpioBase + 0x1000) {
        gpio[(base - profile_.gpioBase) / 4] = v;
    }
}

} // namespace zsim
