#include "algo/AlgoRunner.h"

#include <algorithm>
#include <cstdio>

namespace zsim
{

AlgoRunner::AlgoRunner(EmuCore &core, Chip &chip, const AlgoImage &image, uint32_t ramAddr,
                       uint32_t ramSize)
    : core_(core), chip_(chip), img_(image), ramAddr_(ramAddr), ramSize_(ramSize)
{
}

bool AlgoRunner::load(std::string &error, uint32_t codeOffset)
{
    loaded_ = false;
    const auto &seg = img_.segment();
    const uint32_t stackSize = ramSize_ >= 0x2000 ? 0x800 : 0x200;
    uint32_t end;
    if (img_.isArm()) {
        if (core_.kind() == CoreKind::RiscV32) {
            error = "The flash loader is built for Arm, the core is RISC-V";
            return false;
        }
        codeOffset = (codeOffset + 3u) & ~3u;
        if (codeOffset < 4 || codeOffset > ramSize_ ||
            seg.size() + img_.segmentMemSize() > ramSize_ - codeOffset) {
            error = "The flash loader does not fit into work RAM";
            return false;
        }
        // bkpt #0; b .  -- where every call returns.
        const uint8_t stub[4] = {0x00, 0xBE, 0xFE, 0xE7};
        chip_.write(ramAddr_, stub, 4, Master::Debugger);
        codeBase_ = ramAddr_ + codeOffset;
        returnAddr_ = ramAddr_;
        end = codeBase_ +
              std::max<uint32_t>(static_cast<uint32_t>(seg.size()), img_.segmentMemSize());
    } else {
        if (core_.kind() != CoreKind::RiscV32) {
            error = "The flash loader is built for RISC-V, the core is Arm";
            return false;
        }
        uint32_t size =
            std::max<uint32_t>(static_cast<uint32_t>(seg.size()), img_.segmentMemSize());
        if (!chip_.isRam(img_.segmentAddr(), size)) {
            error = "The flash loader is not linked to run in work RAM";
            return false;
        }
        codeBase_ = img_.segmentAddr();
        // The image starts with its own return stub.
        returnAddr_ = codeBase_;
        end = codeBase_ + size;
    }
    if (chip_.write(codeBase_, seg.data(), static_cast<uint32_t>(seg.size()), Master::Debugger) !=
        BusResult::Ok) {
        error = "Writing the flash loader to RAM failed";
        return false;
    }
    stackTop_ = (ramAddr_ + ramSize_) & ~7u;
    bufAddr_ = (end + 7u) & ~7u;
    if (bufAddr_ + stackSize + 64 > stackTop_) {
        error = "No room for the flash loader's buffer and stack";
        return false;
    }
    bufSize_ = std::min<uint32_t>(0x2000, stackTop_ - stackSize - bufAddr_) & ~0xFFu;
    if (bufSize_ == 0) {
        error = "No room for the flash loader's buffer";
        return false;
    }
    loaded_ = true;
    return true;
}

uint32_t AlgoRunner::functionAddr(const std::string &name) const
{
    uint32_t v = img_.function(name);
    if (img_.isArm())
        return codeBase_ + (v - img_.segmentAddr());
    return v;
}

bool AlgoRunner::writeBuffer(const uint8_t *data, uint32_t n)
{
    if (!loaded_ || n > bufSize_)
        return false;
    return chip_.write(bufAddr_, data, n, Master::Debugger) == BusResult::Ok;
}

AlgoRunner::Call AlgoRunner::call(const std::string &function, uint32_t a0, uint32_t a1,
                                  uint32_t a2, uint64_t maxInstructions)
{
    Call c;
    if (!loaded_) {
        c.error = "The flash loader is not loaded";
        return c;
    }
    if (!img_.hasFunction(function)) {
        c.error = "The flash loader has no function " + function;
        return c;
    }
    const uint32_t entry = functionAddr(function);
    if (core_.isArm()) {
        core_.writeReg(0, a0);
        core_.writeReg(1, a1);
        core_.writeReg(2, a2);
        core_.writeReg(13, stackTop_);
        core_.writeReg(14, returnAddr_ | 1u);
        uint32_t xpsr = 0x01000000;
        core_.writeReg(16, xpsr);
        core_.writeReg(15, entry);
    } else {
        core_.writeReg(0x100A, a0);
        core_.writeReg(0x100B, a1);
        core_.writeReg(0x100C, a2);
        core_.writeReg(0x1002, stackTop_);
        core_.writeReg(0x1001, returnAddr_);
        core_.writeReg(0x1080, entry);
    }
    core_.addBreakpoint(returnAddr_);
    EmuCore::RunResult r = core_.run(maxInstructions, true);
    core_.removeBreakpoint(returnAddr_);
    c.instructions = r.executed;
    uint32_t pc = core_.pc();
    if ((r.why == EmuCore::Stop::Breakpoint || r.why == EmuCore::Stop::BreakInstruction) &&
        pc == (returnAddr_ & ~1u)) {
        c.ok = true;
        core_.readReg(core_.isArm() ? 0 : 0x100A, c.result);
        return c;
    }
    char t[160];
    if (r.why == EmuCore::Stop::Bound)
        std::snprintf(t, sizeof t, "Timeout: %s() did not return within %llu instructions",
                      function.c_str(), static_cast<unsigned long long>(maxInstructions));
    else
        std::snprintf(t, sizeof t, "%s() stopped at 0x%08X: %s", function.c_str(), pc,
                      r.fault.empty() ? "unexpected halt" : r.fault.c_str());
    c.error = t;
    return c;
}

} // namespace zsim
