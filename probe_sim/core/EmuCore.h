// One emulated core of a chip (Unicorn engine): Thumb M-class for Cortex-M0/M3, RV32 for
// the N205. Memory accesses reach the chip model: RAM and flash are mapped directly (flash
// read-only, its writes go through the flash controller), peripherals through callbacks.
#pragma once

#include "chip/Chip.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct uc_struct;

namespace zsim
{

class EmuCore
{
public:
    EmuCore(Chip &chip, CoreKind kind);
    ~EmuCore();
    EmuCore(const EmuCore &) = delete;
    EmuCore &operator=(const EmuCore &) = delete;

    bool ok() const { return uc_ != nullptr; }
    const std::string &initError() const { return initError_; }
    CoreKind kind() const { return kind_; }
    bool isArm() const { return kind_ != CoreKind::RiscV32; }

    // Register numbers: Cortex-M 0..15 (R13 SP, R14 LR, R15 PC), 16 xPSR;
    // RISC-V 0x1000 + N for xN, 0x1080 the program counter (dpc).
    bool readReg(uint32_t index, uint32_t &value);
    bool writeReg(uint32_t index, uint32_t value);
    uint32_t pc();
    void setPc(uint32_t pc);

    // Cortex-M: SP and PC from the vector table at the boot address; RISC-V: PC = boot address.
    void resetFromVectors();

    enum class Stop { Breakpoint, BreakInstruction, Bound, Fault };
    struct RunResult {
        Stop why = Stop::Bound;
        uint64_t executed = 0;
        std::string fault;
    };
    // Runs at most maxInstructions. A breakpoint at the start address is stepped over
    // when stepOver is set.
    RunResult run(uint64_t maxInstructions, bool stepOver);

    void addBreakpoint(uint32_t addr) { breakpoints_.insert(addr & ~1u); }
    void removeBreakpoint(uint32_t addr) { breakpoints_.erase(addr & ~1u); }
    void clearBreakpoints() { breakpoints_.clear(); }

    uint64_t totalInstructions() const { return total_; }

    // Internal callbacks (public for the C hook trampolines).
    void onCode(uint64_t addr);
    void onFlashWrite(uint64_t addr, int size, int64_t value);
    void applyFixups();
    uint64_t mmioRead(uint64_t addr, unsigned size);
    void mmioWrite(uint64_t addr, unsigned size, uint64_t value);
    bool onUnmapped(uint64_t addr, int size, bool write);

    // One MMIO window: the engine passes offsets from the window's start.
    struct MmioWindow {
        EmuCore *core;
        uint32_t base;
    };

private:
    bool mapAll();
    void dropStaleCode();

    Chip &chip_;
    CoreKind kind_;
    uc_struct *uc_ = nullptr;
    std::string initError_;
    std::set<uint32_t> breakpoints_;
    uint64_t budget_ = 0;
    uint64_t executed_ = 0;
    uint64_t total_ = 0;
    bool skipFirst_ = false;
    uint32_t startPc_ = 0;
    bool hitBreakpoint_ = false;
    bool boundHit_ = false;
    std::string busFault_;
    struct Fixup {
        uint32_t addr;
        std::vector<uint8_t> bytes;
    };
    std::vector<Fixup> fixups_;
    std::vector<std::unique_ptr<MmioWindow>> windows_;
};

} // namespace zsim
