// Runs a flash algorithm in an emulated core the way a probe does: the code goes to work
// RAM, each call gets its arguments, a stack and a return address with a breakpoint on it,
// and ends at that breakpoint or at a bound of instructions.
#pragma once

#include "algo/AlgoImage.h"
#include "core/EmuCore.h"

#include <string>

namespace zsim
{

class AlgoRunner
{
public:
    AlgoRunner(EmuCore &core, Chip &chip, const AlgoImage &image, uint32_t ramAddr,
               uint32_t ramSize);

    // Writes the return stub and the code segment to RAM. Arm images are position
    // independent and go behind the stub (codeOffset lets tests move them); RISC-V images
    // run where they are linked.
    bool load(std::string &error, uint32_t codeOffset = 0x20);

    struct Call {
        bool ok = false;     // returned to the return address within the bound
        uint32_t result = 0; // R0 / a0
        uint64_t instructions = 0;
        std::string error;
    };
    Call call(const std::string &function, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
              uint64_t maxInstructions = 2000000);

    uint32_t bufferAddr() const { return bufAddr_; }
    uint32_t bufferSize() const { return bufSize_; }
    bool writeBuffer(const uint8_t *data, uint32_t n);
    uint32_t functionAddr(const std::string &name) const;

private:
    EmuCore &core_;
    Chip &chip_;
    const AlgoImage &img_;
    uint32_t ramAddr_, ramSize_;
    uint32_t codeBase_ = 0;
    uint32_t returnAddr_ = 0;
    uint32_t stackTop_ = 0;
    uint32_t bufAddr_ = 0, bufSize_ = 0;
    bool loaded_ = false;
};

} // namespace zsim
