#include "core/EmuCore.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>

namespace zsim
{

namespace
{

void hookCode(uc_engine *, uint64_t addr, uint32_t, void *user)
{
    static_cast<EmuCore *>(user)->onCode(addr);
}

bool hookWriteProt(uc_engine *, uc_mem_type, uint64_t addr, int size, int64_t value, void *user)
{
    static_cast<EmuCore *>(user)->onFlashWrite(addr, size, value);
    return true;
}

void hookFlashRead(uc_engine *, uc_mem_type, uint64_t, int, int64_t, void *user)
{
    static_cast<EmuCore *>(user)->applyFixups();
}

bool hookUnmapped(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t, void *user)
{
    bool write = type == UC_MEM_WRITE_UNMAPPED;
    return static_cast<EmuCore *>(user)->onUnmapped(addr, size, write);
}

void hookIntr(uc_engine *uc, uint32_t, void *)
{
    uc_emu_stop(uc);
}

std::string busFaultText(bool write, uint32_t addr)
{
    char t[64];
    std::snprintf(t, sizeof t, "bus fault %s 0x%08X", write ? "writing" : "reading", addr);
    return t;
}

uint64_t windowRead(uc_engine *, uint64_t offset, unsigned size, void *user)
{
    auto *w = static_cast<EmuCore::MmioWindow *>(user);
    return w->core->mmioRead(w->base + offset, size);
}

void windowWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
{
    auto *w = static_cast<EmuCore::MmioWindow *>(user);
    w->core->mmioWrite(w->base + offset, size, value);
}

int armRegId(uint32_t index)
{
    if (index <= 12)
        return UC_ARM_REG_R0 + static_cast<int>(index);
    switch (index) {
    case 13:
        return UC_ARM_REG_SP;
    case 14:
        return UC_ARM_REG_LR;
    case 15:
        return UC_ARM_REG_PC;
    case 16:
        return UC_ARM_REG_XPSR;
    case 17:
        return UC_ARM_REG_MSP;
    case 18:
        return UC_ARM_REG_PSP;
    default:
        return -1;
    }
}

int rvRegId(uint32_t index)
{
    if (index >= 0x1000 && index <= 0x101F)
        return UC_RISCV_REG_X0 + static_cast<int>(index - 0x1000);
    if (index == 0x1080)
        return UC_RISCV_REG_PC;
    return -1;
}

} // namespace

EmuCore::EmuCore(Chip &chip, CoreKind kind) : chip_(chip), kind_(kind)
{
    uc_engine *uc = nullptr;
    uc_err err;
    if (kind == CoreKind::RiscV32)
        err = uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &uc);
    else
        err = uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    if (err != UC_ERR_OK) {
        initError_ = std::string("cannot start the core emulation: ") + uc_strerror(err);
        return;
    }
    if (kind == CoreKind::CortexM0)
        uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M0);
    else if (kind == CoreKind::CortexM3)
        uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M3);
    uc_ = uc;
    if (!mapAll()) {
        uc_close(uc_);
        uc_ = nullptr;
    }
    // A new engine has translated nothing yet.
    chip_.staleRam = {};
    chip_.staleFlash = {};
}

EmuCore::~EmuCore()
{
    if (uc_)
        uc_close(uc_);
}

bool EmuCore::mapAll()
{
    const ChipProfile &s = chip_.profile();
    auto fail = [&](const char *what, uc_err e) {
        initError_ = std::string("cannot map ") + what + ": " + uc_strerror(e);
        return false;
    };
    uc_err e;
    e = uc_mem_map_ptr(uc_, s.ramBase, s.ramSize, UC_PROT_ALL, chip_.ram.data());
    if (e != UC_ERR_OK)
        return fail("RAM", e);
    e = uc_mem_map_ptr(uc_, s.flashBase, s.flashSize, UC_PROT_READ | UC_PROT_EXEC,
                       chip_.nv.flash.data());
    if (e != UC_ERR_OK)
        return fail("flash", e);
    e = uc_mem_map_ptr(uc_, 0, s.flashSize, UC_PROT_READ | UC_PROT_EXEC, chip_.nv.flash.data());
    if (e != UC_ERR_OK)
        return fail("boot alias", e);

    std::vector<uint32_t> windows = {kFlashRegBase & ~0xFFFu, kRccBase & ~0xFFFu,
                                     kIwdgBase & ~0xFFFu, kSysMemBase};
    if (s.eepromSize)
        windows.push_back(s.eepromBase);
    if (s.gpioBase)
        windows.push_back(s.gpioBase);
    windows_.clear();
    for (uint32_t base : windows) {
        windows_.push_back(std::make_unique<MmioWindow>(MmioWindow{this, base}));
        e = uc_mmio_map(uc_, base, 0x1000, windowRead, windows_.back().get(), windowWrite,
                        windows_.back().get());
        if (e != UC_ERR_OK)
            return fail("peripherals", e);
    }

    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hookCode), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(hookWriteProt), this, 1,
                0);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void *>(hookFlashRead), this,
                s.flashBase, s.flashBase + s.flashSize - 1);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void *>(hookFlashRead), this, 0,
                s.flashSize - 1);
    uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(hookUnmapped), this, 1, 0);
    uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(hookIntr), this, 1, 0);
    return true;
}

bool EmuCore::readReg(uint32_t index, uint32_t &value)
{
    if (!uc_)
        return false;
    int id = isArm() ? armRegId(index) : rvRegId(index);
    if (id < 0)
        return false;
    uint32_t v = 0;
    if (uc_reg_read(uc_, id, &v) != UC_ERR_OK)
        return false;
    if (isArm() && index == 15)
        v &= ~1u;
    value = v;
    return true;
}

bool EmuCore::writeReg(uint32_t index, uint32_t value)
{
    if (!uc_)
        return false;
    int id = isArm() ? armRegId(index) : rvRegId(index);
    if (id < 0)
        return false;
    if (!isArm() && index == 0x1000)
        return true; // x0 stays zero
    if (isArm() && index == 15)
        value |= 1u; // M-class executes Thumb only
    return uc_reg_write(uc_, id, &value) == UC_ERR_OK;
}

uint32_t EmuCore::pc()
{
    uint32_t v = 0;
    readReg(isArm() ? 15 : 0x1080, v);
    return v;
}

void EmuCore::setPc(uint32_t pc)
{
    writeReg(isArm() ? 15 : 0x1080, pc);
}

void EmuCore::resetFromVectors()
{
    if (!uc_)
        return;
    if (isArm()) {
        uint8_t vt[8];
        if (!chip_.rawRead(chip_.profile().flashBase, vt, 8))
            std::memset(vt, 0xFF, 8);
        uint32_t sp = vt[0] | vt[1] << 8 | vt[2] << 16 | static_cast<uint32_t>(vt[3]) << 24;
        uint32_t pc = vt[4] | vt[5] << 8 | vt[6] << 16 | static_cast<uint32_t>(vt[7]) << 24;
        for (uint32_t r = 0; r <= 12; ++r)
            writeReg(r, 0);
        uint32_t xpsr = 0x01000000;
        uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
        uint32_t lr = 0xFFFFFFFF;
        uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
        uint32_t msp = sp & ~3u;
        uc_reg_write(uc_, UC_ARM_REG_MSP, &msp);
        uc_reg_write(uc_, UC_ARM_REG_SP, &msp);
        setPc(pc);
    } else {
        for (uint32_t r = 1; r < 32; ++r)
            writeReg(0x1000 + r, 0);
        setPc(chip_.profile().flashBase);
    }
}

void EmuCore::onCode(uint64_t addr)
{
    uint32_t a = static_cast<uint32_t>(addr);
    if (skipFirst_) {
        skipFirst_ = false;
        if (a == startPc_) {
            ++executed_;
            return;
        }
    }
    if (!breakpoints_.empty() && breakpoints_.count(a)) {
        hitBreakpoint_ = true;
        uc_emu_stop(uc_);
        return;
    }
    if (executed_ >= budget_) {
        boundHit_ = true;
        uc_emu_stop(uc_);
        return;
    }
    ++executed_;
}

void EmuCore::onFlashWrite(uint64_t addr, int size, int64_t value)
{
    applyFixups();
    uint32_t a = static_cast<uint32_t>(addr);
    uint8_t data[8];
    for (int i = 0; i < size && i < 8; ++i)
        data[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    BusResult r = chip_.write(a, data, static_cast<uint32_t>(size), Master::Core);
    if (r != BusResult::Ok) {
        busFault_ = busFaultText(true, a);
        uc_emu_stop(uc_);
    }
    // The engine stores the raw value after this hook; put back what the controller left.
    Fixup f;
    f.bytes.resize(static_cast<size_t>(size));
    uint32_t off = a >= chip_.profile().flashBase ? a - chip_.profile().flashBase : a;
    if (off + static_cast<uint32_t>(size) <= chip_.nv.flash.size())
        std::memcpy(f.bytes.data(), chip_.nv.flash.data() + off, static_cast<size_t>(size));
    f.addr = off;
    fixups_.push_back(std::move(f));
}

void EmuCore::applyFixups()
{
    for (const auto &f : fixups_)
        std::memcpy(chip_.nv.flash.data() + f.addr, f.bytes.data(), f.bytes.size());
    fixups_.clear();
}

uint64_t EmuCore::mmioRead(uint64_t addr, unsigned size)
{
    applyFixups();
    uint32_t a = static_cast<uint32_t>(addr);
    if (chip_.isPeripheral(a))
        return chip_.readPeripheral(a, size);
    uint8_t b[8] = {0};
    if (chip_.read(a, b, size, Master::Core) != BusResult::Ok)
        return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < size && i < 8; ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
}

void EmuCore::mmioWrite(uint64_t addr, unsigned size, uint64_t value)
{
    applyFixups();
    uint32_t a = static_cast<uint32_t>(addr);
    if (chip_.isPeripheral(a)) {
        chip_.writePeripheral(a, size, static_cast<uint32_t>(value));
        return;
    }
    uint8_t b[8];
    for (unsigned i = 0; i < size && i < 8; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    if (chip_.write(a, b, size, Master::Core) != BusResult::Ok) {
        busFault_ = busFaultText(true, a);
        uc_emu_stop(uc_);
    }
}

bool EmuCore::onUnmapped(uint64_t addr, int, bool write)
{
    busFault_ = busFaultText(write, static_cast<uint32_t>(addr));
    return false;
}

void EmuCore::dropStaleCode()
{
    // Memory changed behind the engine's back: drop translated code of what changed, and
    // only of that (translating the flash algorithm again before every call of it cost
    // more than running it). A whole translation flush would touch the engine's entire
    // code buffer.
    const ChipProfile &s = chip_.profile();
    const Chip::Span ram = chip_.staleRam, flash = chip_.staleFlash;
    chip_.staleRam = {};
    chip_.staleFlash = {};
    if (!ram.empty())
        uc_ctl_remove_cache(uc_, ram.lo, uint64_t(ram.hi));
    if (!flash.empty()) {
        uc_ctl_remove_cache(uc_, uint64_t(s.flashBase) + flash.lo,
                            uint64_t(s.flashBase) + flash.hi);
        uc_ctl_remove_cache(uc_, flash.lo, flash.hi);
    }
}

EmuCore::RunResult EmuCore::run(uint64_t maxInstructions, bool stepOver)
{
    RunResult res;
    if (!uc_) {
        res.why = Stop::Fault;
        res.fault = initError_;
        return res;
    }
    dropStaleCode();
    budget_ = maxInstructions;
    executed_ = 0;
    hitBreakpoint_ = false;
    boundHit_ = false;
    busFault_.clear();
    startPc_ = pc();
    skipFirst_ = stepOver;
    uint64_t begin = startPc_;
    if (isArm())
        begin |= 1u;
    uc_err err = uc_emu_start(uc_, begin, 0xFFFFFFFFFFFFFFFFull, 0, 0);
    applyFixups();
    dropStaleCode();
    res.executed = executed_;
    total_ += executed_;
    if (hitBreakpoint_) {
        res.why = Stop::Breakpoint;
        return res;
    }
    if (boundHit_) {
        res.why = Stop::Bound;
        return res;
    }
    uint32_t here = pc();
    uint8_t insn[4] = {0};
    bool haveInsn = chip_.read(here, insn, 4, Master::Core) == BusResult::Ok;
    if (isArm()) {
        if (haveInsn && insn[1] == 0xBE && err == UC_ERR_OK) {
            res.why = Stop::BreakInstruction;
            return res;
        }
    } else if (haveInsn) {
        uint32_t w = insn[0] | insn[1] << 8 | insn[2] << 16 | static_cast<uint32_t>(insn[3]) << 24;
        uint16_t h = static_cast<uint16_t>(w);
        if (w == 0x00100073u || h == 0x9002u) {
            res.why = Stop::BreakInstruction;
            return res;
        }
    }
    if (err == UC_ERR_OK && busFault_.empty()) {
        // Stopped by an exception the engine reported through the interrupt hook.
        res.why = Stop::Fault;
        res.fault = "exception";
        return res;
    }
    res.why = Stop::Fault;
    res.fault = !busFault_.empty() ? busFault_ : std::string(uc_strerror(err));
    return res;
}

} // namespace zsim
