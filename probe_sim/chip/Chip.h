// Model of one Zelvo32 chip: its memories, flash controller, option bytes with their
// loading at reset, read protection, EEPROM, MCC area and the few peripheral registers
// the algorithms touch. Cores are emulated elsewhere and reach the chip through read()
// and write(); the probe's debugger accesses come through the same bus.
#pragma once

#include "chip/ChipProfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zsim
{

// Who performs an access: the debugger sees read protection, the core does not.
enum class Master { Core, Debugger };

enum class BusResult { Ok, BusError, Protected };

// The chip's non-volatile content, what state/ keeps between processes.
struct NvContent {
    std::vector<uint8_t> flash, opt, eeprom, mcc;
    std::array<uint8_t, 12> uid{};
};

class Chip
{
public:
    explicit Chip(const ChipProfile &profile);

    const ChipProfile &profile() const { return profile_; }

    // All erased, option bytes at their defaults (read protection off), then a reset.
    void factoryReset();
    // System reset: controller locked, registers at reset values, option bytes copied
    // into OBR and WRPR. RAM keeps its content, as on the real chip.
    void systemReset();

    // Read protection level as loaded at the last reset (0, 1 or 2).
    int rdpLevel() const;
    // Writes the RDP option byte pair directly (tool use); takes effect at the next reset.
    void setRdpOptionByte(int level);

    BusResult read(uint32_t addr, uint8_t *out, uint32_t n, Master who);
    // One access of width n (1, 2 or 4) for registers and flash; longer runs are split
    // by the caller. RAM accepts any length.
    BusResult write(uint32_t addr, const uint8_t *data, uint32_t n, Master who);

    // Peripheral register access (address inside a peripheral block), for the core's MMIO.
    uint32_t readPeripheral(uint32_t addr, unsigned size);
    void writePeripheral(uint32_t addr, unsigned size, uint32_t value);

    bool isRam(uint32_t addr, uint32_t n) const;
    bool isMainFlash(uint32_t addr, uint32_t n) const;
    bool isFlashAlias(uint32_t addr, uint32_t n) const;
    bool isPeripheral(uint32_t addr) const;
    // Non-volatile regions (flash, option bytes, EEPROM, MCC): raw access without
    // controller semantics, for the state file and the tool.
    bool rawRead(uint32_t addr, uint8_t *out, uint32_t n) const;
    bool rawWrite(uint32_t addr, const uint8_t *data, uint32_t n);

    NvContent nv;
    std::vector<uint8_t> ram;

    // Set whenever non-volatile content changes; the owner saves and clears it.
    bool nvDirty = false;
    // Memory changed behind the core's back since the core last dropped its translations of
    // it: RAM by bus address, main flash by offset (the flash and its boot alias). Only
    // these spans are translated again, not every piece of code the core has run.
    struct Span {
        uint32_t lo = 0, hi = 0; // [lo, hi); empty when lo == hi
        void add(uint32_t at, uint32_t n)
        {
            if (n == 0)
                return;
            if (lo == hi) {
                lo = at;
                hi = at + n;
                return;
            }
            lo = std::min(lo, at);
            hi = std::max(hi, at + n);
        }
        bool empty() const { return lo == hi; }
    };
    Span staleRam, staleFlash;

    // Fault knobs and counters for tests.
    bool faultHangBusy = false; // BSY never clears
    long faultDropEopAt = -1;   // the n-th operation (0-based, from now) reports no EOP
    uint64_t operations = 0;    // program and erase operations started
    // Time the flash has spent on its operations since the owner last took it (the probe
    // library turns it into sleeps when its timing model is on).
    double flashBusySeconds = 0;
    uint64_t watchdogReloads = 0;

    // Flash controller registers, visible for tests.
    struct FlashRegs {
        uint32_t acr = 0, sr = 0, cr = flashreg::CR_LOCK, ar = 0, obr = 0, wrpr = 0, ecr = 0;
        int keyStage = 0;       // 1: KEY1 seen
        bool keyFailed = false; // a wrong sequence keeps the controller locked until reset
        int optKeyStage = 0;
        int busyReads = 0;
        bool pendingEop = false;
    } fr;
    uint32_t rccCfgr4 = 0;
    struct Iwdg {
        uint32_t pr = 0, rlr = 0xFFF;
        bool accessEnabled = false;
        bool started = false;
    } iwdg;
    std::vector<uint32_t> gpio; // words of the demonstration output bank

private:
    void loadOptionRegisters();
    bool wrpProtectsPage(uint32_t addr) const;
    void startOperation(double seconds);
    void failOperation(uint32_t flag);
    void runStart();
    bool writeErasedHalfWord(uint32_t addr, uint16_t value);
    void programHalfWord(uint32_t addr, uint16_t value);
    void programOptionHalfWord(uint32_t addr, uint16_t value);
    void programEepromByte(uint32_t addr, uint8_t value);
    uint32_t readFlashReg(uint32_t off);
    void writeFlashReg(uint32_t off, uint32_t value);
    uint8_t *nvPtr(uint32_t addr, uint32_t n);
    const uint8_t *nvPtr(uint32_t addr, uint32_t n) const;
    // The whole main flash, or n bytes of it from the bus address addr.
    void touchFlash();
    void touchFlash(uint32_t addr, uint32_t n);

    ChipProfile profile_;
    uint64_t opsSinceFault_ = 0;
};

} // namespace zsim
