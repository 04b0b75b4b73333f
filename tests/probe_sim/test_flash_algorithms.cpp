// The built algorithm images run in the emulated chips: every entry function, the
// corner cases of programming, and a whole erase-program-read cycle per image.
#include "algo/AlgoRunner.h"

#include "pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace zsim;
using namespace zsim::flashreg;
using simtest::pattern;

namespace
{

std::string image(const std::string &name)
{
    return std::string(ZELVO_FLM_DIR) + "/" + name;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

struct Rig {
    Chip chip;
    EmuCore core;
    AlgoImage img;
    std::unique_ptr<AlgoRunner> run;

    Rig(const char *chipName, CoreKind kind, const std::string &file, uint32_t codeOffset = 0x20)
        : chip(*findChipProfile(chipName)), core(chip, kind)
    {
        std::string err;
        EXPECT_TRUE(core.ok()) << core.initError();
        EXPECT_TRUE(img.load(image(file), err)) << err;
        run = std::make_unique<AlgoRunner>(core, chip, img, chip.profile().ramBase,
                                           chip.profile().ramSize);
        EXPECT_TRUE(run->load(err, codeOffset)) << err;
    }
    uint32_t call(const char *fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0)
    {
        AlgoRunner::Call c = run->call(fn, a0, a1, a2);
        EXPECT_TRUE(c.ok) << fn << ": " << c.error;
        return c.result;
    }
    uint32_t program(uint32_t addr, const std::vector<uint8_t> &data)
    {
        EXPECT_TRUE(run->writeBuffer(data.data(), uint32_t(data.size())));
        return call("ProgramPage", addr, uint32_t(data.size()), run->bufferAddr());
    }
    std::vector<uint8_t> raw(uint32_t addr, uint32_t n)
    {
        std::vector<uint8_t> v(n);
        EXPECT_TRUE(chip.rawRead(addr, v.data(), n));
        return v;
    }
    void setRaw(uint32_t addr, std::vector<uint8_t> v)
    {
        chip.rawWrite(addr, v.data(), uint32_t(v.size()));
    }
};

} // namespace

TEST(FlashAlgorithms, InitSetsClockKeysAndWatchdog)
{
    // Each Init clears only its own control bits and only the write-protection flag; the
    // other bits of CR, SR and CFGR4 are left as they were.
    struct Case {
        const char *file;
        uint32_t cleared;
        bool optionWrite;
    } cases[] = {
        {"Zelvo32M0A_16.FLM", CR_PG | CR_PER | CR_MER, false},
        {"Zelvo32M0A_OPT.FLM", CR_OPTPG | CR_OPTER, true},
        {"Zelvo32M0A_EEPROM.FLM", 0, false},
    };
    const uint32_t controlBits = CR_PG | CR_PER | CR_MER | CR_OPTPG | CR_OPTER;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Rig r("Zelvo32M0A", CoreKind::CortexM0, c.file);
        r.chip.rccCfgr4 = 0xFFFFFFFF;
        r.chip.fr.cr |= controlBits;
        r.chip.fr.sr = SR_WRPRTERR | SR_EOP;
        r.chip.fr.acr = 0x12;
        r.chip.fr.ar = 0x08001234;
        r.chip.iwdg.pr = 0;
        r.chip.iwdg.rlr = 0;
        EXPECT_EQ(r.call("Init", 55, 55, 55), 0u);
        EXPECT_EQ(r.chip.rccCfgr4, 0xFFFFBFFFu); // FLITFCLK_PRE = 0111, other bits kept
        EXPECT_FALSE(r.chip.fr.cr & CR_LOCK);
        EXPECT_EQ(r.chip.fr.cr & controlBits, controlBits & ~c.cleared);
        EXPECT_EQ(bool(r.chip.fr.cr & CR_OPTWRE), c.optionWrite);
        EXPECT_EQ(r.chip.fr.sr, SR_EOP);
        EXPECT_EQ(r.chip.fr.acr, 0u);
        EXPECT_EQ(r.chip.fr.ar, 0u);
        EXPECT_EQ(r.chip.iwdg.pr, 6u);
        EXPECT_EQ(r.chip.iwdg.rlr, 0xFFFu);
        EXPECT_EQ(r.call("UnInit", 55), 0u);
        EXPECT_TRUE(r.chip.fr.cr & CR_LOCK);
        EXPECT_FALSE(r.chip.fr.cr & CR_OPTWRE);
    }
}

TEST(FlashAlgorithms, MainFlashCycleRunsFromAnyRamAddress)
{
    for (uint32_t offset : {0x20u, 0x100u, 0x404u}) {
        SCOPED_TRACE(offset);
        Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM", offset);
        r.setRaw(0x08000000, std::vector<uint8_t>(0x4000, 0x00));
        ASSERT_EQ(r.call("Init"), 0u);
        uint64_t reloads = r.chip.watchdogReloads;
        EXPECT_EQ(r.call("EraseChip"), 0u);
        EXPECT_GT(r.chip.watchdogReloads, reloads);
        EXPECT_EQ(r.raw(0x08000000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
        auto data = pattern(1024, offset);
        EXPECT_EQ(r.program(0x08003C00, data), 0u);
        EXPECT_EQ(r.raw(0x08003C00, 1024), data);
        EXPECT_EQ(r.call("EraseSector", 0x08003C80), 0u);
        auto after = r.raw(0x08003C00, 1024);
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 0x80),
                  std::vector<uint8_t>(data.begin(), data.begin() + 0x80));
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x80, after.begin() + 0x100),
                  std::vector<uint8_t>(0x80, 0xFF));
        EXPECT_EQ(r.call("UnInit"), 0u);
    }
}

TEST(FlashAlgorithms, MainFlashOddStartAndOddSize)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM");
    ASSERT_EQ(r.call("Init"), 0u);
    // Odd start: the half-word below gets 0xFF low and the first byte high.
    EXPECT_EQ(r.program(0x08000011, {0x01, 0x02, 0x03, 0x04}), 0u);
    EXPECT_EQ(r.raw(0x08000010, 6), (std::vector<uint8_t>{0xFF, 0x01, 0x02, 0x03, 0x04, 0xFF}));
    // Odd size from an even start: the last byte sits in a half-word with 0xFF above.
    EXPECT_EQ(r.program(0x08000020, {0xA1, 0xA2, 0xA3}), 0u);
    EXPECT_EQ(r.raw(0x08000020, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xFF}));
}

TEST(FlashAlgorithms, MainFlashRejectedHalfWordGivesOne)
{
    // A half-word that is no longer erased is refused by the controller (no end of
    // operation); the single-byte steps at either end must report that as well.
    struct Case {
        const char *what;
        uint32_t firstAddr;
        std::vector<uint8_t> first;
        uint32_t addr;
        std::vector<uint8_t> data;
    } cases[] = {
        {"odd start after an odd end", 0x08000040, {1, 2, 3}, 0x08000043, {4, 5}},
        {"odd end into a programmed half-word", 0x08000051, {1}, 0x08000050, {2}},
        {"whole half-word", 0x08000060, {1, 2}, 0x08000060, {3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM");
        ASSERT_EQ(r.call("Init"), 0u);
        ASSERT_EQ(r.program(c.firstAddr, c.first), 0u);
        EXPECT_EQ(r.program(c.addr, c.data), 1u);
        EXPECT_FALSE(r.chip.fr.sr & SR_EOP);
    }
}

TEST(FlashAlgorithms, MainFlashRunStopsAtTheRefusedHalfWord)
{
    // The half-words of one call go out with PG set throughout: the one refused ends the
    // call there, those before it stay programmed, none after it is written, and the
    // controller is left out of programming mode.
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM");
    ASSERT_EQ(r.call("Init"), 0u);
    ASSERT_EQ(r.program(0x08000074, {0x11, 0x22}), 0u);
    EXPECT_EQ(r.program(0x08000070, {1, 2, 3, 4, 5, 6, 7, 8}), 1u);
    EXPECT_EQ(r.raw(0x08000070, 8), (std::vector<uint8_t>{1, 2, 3, 4, 0x11, 0x22, 0xFF, 0xFF}));
    EXPECT_FALSE(r.chip.fr.cr & flashreg::CR_PG);
    EXPECT_FALSE(r.chip.fr.sr & SR_EOP);
    // The next call programs normally.
    EXPECT_EQ(r.program(0x08000076, {7, 8}), 0u);
    EXPECT_EQ(r.raw(0x08000076, 2), (std::vector<uint8_t>{7, 8}));
}

TEST(FlashAlgorithms, MainFlashZeroSizeWritesNothing)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM");
    ASSERT_EQ(r.call("Init"), 0u);
    uint8_t junk = 0x12;
    ASSERT_TRUE(r.run->writeBuffer(&junk, 1));
    uint64_t before = r.chip.operations;
    for (uint32_t addr : {0x08000100u, 0x08000101u}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(r.call("ProgramPage", addr, 0, r.run->bufferAddr()), 0u);
    }
    EXPECT_EQ(r.chip.operations, before);
    EXPECT_EQ(r.raw(0x08000000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
}

TEST(FlashAlgorithms, MainFlashWriteProtectionGivesOne)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_16.FLM");
    r.setRaw(0x1FFFF808, {0xFE, 0x01}); // pages 0..7 protected
    r.chip.systemReset();
    ASSERT_EQ(r.call("Init"), 0u);
    EXPECT_EQ(r.program(0x08000000, {1, 2, 3, 4}), 1u);
    EXPECT_FALSE(r.chip.fr.sr & SR_WRPRTERR); // found flags are cleared
    EXPECT_EQ(r.program(0x08000001, {1}), 1u);
    EXPECT_EQ(r.call("EraseSector", 0x08000000), 1u);
    EXPECT_EQ(r.call("EraseChip"), 1u);
    EXPECT_EQ(r.raw(0x08000000, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(r.program(0x08000400, {1, 2}), 0u);
}

TEST(FlashAlgorithms, OptionEraseChipWritesDefaults)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_OPT.FLM");
    r.setRaw(0x1FFFF800, pattern(0x18, 7));
    ASSERT_EQ(r.call("Init"), 0u);
    EXPECT_TRUE(r.chip.fr.cr & CR_OPTWRE);
    EXPECT_EQ(r.call("EraseChip"), 0u);
    std::vector<uint8_t> expect = {0xAA, 0x55};
    for (int i = 0; i < 7; ++i) {
        expect.push_back(0xFF);
        expect.push_back(0x00);
    }
    expect.resize(0x18, 0xFF);
    EXPECT_EQ(r.raw(0x1FFFF800, 0x18), expect);
    EXPECT_EQ(r.call("UnInit"), 0u);
    EXPECT_FALSE(r.chip.fr.cr & CR_OPTWRE);
    EXPECT_TRUE(r.chip.fr.cr & CR_LOCK);
    r.chip.systemReset();
    EXPECT_EQ(r.chip.rdpLevel(), 0);
    EXPECT_EQ(r.chip.fr.wrpr & 0xFFFF, 0xFFFFu);
}

TEST(FlashAlgorithms, OptionProgramPageSkipsBeyondAreaAndVerify)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_OPT.FLM");
    ASSERT_EQ(r.call("Init"), 0u);
    ASSERT_EQ(r.call("EraseChip"), 0u);
    // The last half-word is written; the two beyond the area are skipped, result 0.
    EXPECT_EQ(r.program(0x1FFFF816, {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC}), 0u);
    EXPECT_EQ(r.raw(0x1FFFF816, 2), (std::vector<uint8_t>{0x11, 0xEE}));
    EXPECT_EQ(r.program(0x1FFFF818, {0x01, 0xFE}), 0u);
    // The option bytes' read-back goes through the system memory window: nothing there.
    uint8_t sys[2];
    r.chip.read(0x1FFFF818, sys, 2, Master::Core);
    EXPECT_EQ(sys[0], 0xFF);

    std::vector<uint8_t> user = {0x5A, 0xA5, 0x0F, 0xF0, 0x12, 0xED, 0x34, 0xCB};
    EXPECT_EQ(r.program(0x1FFFF808, user), 0u);
    EXPECT_EQ(r.raw(0x1FFFF808, 8), user);
    ASSERT_TRUE(r.run->writeBuffer(user.data(), 8));
    EXPECT_EQ(r.call("Verify", 0x1FFFF808, 8, r.run->bufferAddr()), 0x1FFFF810u);
    auto differ = user;
    differ[3] = 0x00; // a complement byte: not compared
    ASSERT_TRUE(r.run->writeBuffer(differ.data(), 8));
    EXPECT_EQ(r.call("Verify", 0x1FFFF808, 8, r.run->bufferAddr()), 0x1FFFF810u);
    differ[4] = 0x00;
    ASSERT_TRUE(r.run->writeBuffer(differ.data(), 8));
    EXPECT_EQ(r.call("Verify", 0x1FFFF808, 8, r.run->bufferAddr()), 0x1FFFF80Cu);
    EXPECT_EQ(r.call("BlankCheck", 0x1FFFF800, 0x18, 0xFF), 0u);
    EXPECT_EQ(r.call("EraseSector", 0x1FFFF818), 1u);
}

TEST(FlashAlgorithms, OptionWriteRefusedGivesOne)
{
    // Without the option write enable (after UnInit) the controller refuses every write.
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_OPT.FLM");
    auto before = pattern(0x18, 5);
    r.setRaw(0x1FFFF800, before);
    ASSERT_EQ(r.call("Init"), 0u);
    ASSERT_EQ(r.call("UnInit"), 0u);
    EXPECT_EQ(r.call("EraseChip"), 1u);
    EXPECT_FALSE(r.chip.fr.sr & SR_WRPRTERR);
    EXPECT_FALSE(r.chip.fr.cr & CR_OPTPG);
    EXPECT_EQ(r.program(0x1FFFF804, {0x12, 0xED}), 1u);
    EXPECT_FALSE(r.chip.fr.sr & SR_WRPRTERR);
    EXPECT_FALSE(r.chip.fr.cr & CR_OPTPG);
    EXPECT_EQ(r.raw(0x1FFFF800, 0x18), before);
}

TEST(FlashAlgorithms, OptionEraseChipLeavesReadProtection)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_OPT.FLM");
    r.setRaw(0x08000000, pattern(0x4000, 3));
    r.setRaw(0x0C000000, pattern(0x1B0, 4));
    r.chip.setRdpOptionByte(1);
    r.chip.systemReset();
    ASSERT_EQ(r.chip.rdpLevel(), 1);
    ASSERT_EQ(r.call("Init"), 0u);
    EXPECT_EQ(r.call("EraseChip"), 0u);
    EXPECT_EQ(r.raw(0x08000000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
    EXPECT_EQ(r.raw(0x0C000000, 0x1B0), std::vector<uint8_t>(0x1B0, 0xFF));
    r.chip.systemReset();
    EXPECT_EQ(r.chip.rdpLevel(), 0);
}

TEST(FlashAlgorithms, EepromEraseChipIsByteWiseAndStopsAtMissingEop)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_EEPROM.FLM");
    r.setRaw(0x0C000000, std::vector<uint8_t>(0x1B0, 0x00));
    ASSERT_EQ(r.call("Init"), 0u);
    uint64_t before = r.chip.operations;
    EXPECT_EQ(r.call("EraseChip"), 0u);
    EXPECT_EQ(r.chip.operations - before, 432u);
    EXPECT_EQ(r.raw(0x0C000000, 0x1B0), std::vector<uint8_t>(0x1B0, 0xFF));

    r.setRaw(0x0C000000, std::vector<uint8_t>(0x1B0, 0x00));
    before = r.chip.operations;
    r.chip.faultDropEopAt = long(before + 5); // the sixth erase reports no end of operation
    EXPECT_EQ(r.call("EraseChip"), 1u);
    EXPECT_EQ(r.chip.operations - before, 6u);
    auto v = r.raw(0x0C000000, 8);
    EXPECT_EQ(v, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(FlashAlgorithms, EepromProgramAndProtection)
{
    Rig r("Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_EEPROM.FLM");
    ASSERT_EQ(r.call("Init"), 0u);
    auto data = pattern(0x1B0, 9);
    EXPECT_EQ(r.program(0x0C000000, data), 0u);
    EXPECT_EQ(r.raw(0x0C000000, 0x1B0), data);
    EXPECT_EQ(r.call("EraseSector", 0x0C000010), 0u);
    EXPECT_EQ(r.raw(0x0C000010, 1)[0], 0xFF);
    EXPECT_EQ(r.raw(0x0C000011, 1)[0], data[0x11]);
    EXPECT_EQ(r.call("BlankCheck", 0x0C000000, 0x1B0, 0xFF), 0u);
    EXPECT_EQ(r.call("UnInit"), 0u);
    // A locked controller refuses with WRPRTERR, which ProgramPage turns into 1.
    EXPECT_EQ(r.program(0x0C000000, {1, 2}), 1u);
}

TEST(FlashAlgorithms, DualCoreChipImagesOnBothCoreKinds)
{
    struct Case {
        CoreKind kind;
        const char *file;
        uint32_t addr;
        uint32_t size;
    } cases[] = {
        {CoreKind::CortexM3, "Zelvo32V103_128.FLM", 0x0801F000, 0x1000},
        {CoreKind::RiscV32, "Zelvo32V103_N205.elf", 0x0801F000, 0x1000},
        {CoreKind::CortexM3, "Zelvo32V103_MCC.FLM", 0x1FFFF000, 0x100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Rig r("Zelvo32V103", c.kind, c.file);
        r.setRaw(c.addr, std::vector<uint8_t>(c.size, 0x00));
        ASSERT_EQ(r.call("Init", 55, 55, 55), 0u);
        if (c.addr == 0x1FFFF000) {
            EXPECT_EQ(r.call("EraseSector", c.addr), 0u);
        } else {
            EXPECT_EQ(r.call("EraseChip"), 0u);
        }
        EXPECT_EQ(r.raw(c.addr, c.size), std::vector<uint8_t>(c.size, 0xFF));
        auto data = pattern(c.size, c.size);
        for (uint32_t off = 0; off < c.size; off += r.run->bufferSize()) {
            uint32_t n = std::min(c.size - off, r.run->bufferSize());
            EXPECT_EQ(r.program(c.addr + off,
                                std::vector<uint8_t>(data.begin() + off, data.begin() + off + n)),
                      0u);
        }
        EXPECT_EQ(r.raw(c.addr, c.size), data);
        EXPECT_EQ(r.call("UnInit", 55), 0u);
        EXPECT_TRUE(r.chip.fr.cr & CR_LOCK);
    }
    Rig o("Zelvo32V103", CoreKind::CortexM3, "Zelvo32V103_OPT.FLM");
    o.setRaw(0x1FFFF800, pattern(0x10, 1));
    ASSERT_EQ(o.call("Init"), 0u);
    EXPECT_EQ(o.call("EraseChip"), 0u);
    std::vector<uint8_t> expect = {0xAA, 0x55};
    for (int i = 0; i < 7; ++i) {
        expect.push_back(0xFF);
        expect.push_back(0x00);
    }
    EXPECT_EQ(o.raw(0x1FFFF800, 0x10), expect);
    EXPECT_EQ(o.program(0x1FFFF80E, {0x00, 0xFF, 0x12, 0xED}), 0u); // second pair beyond the area
    EXPECT_EQ(o.raw(0x1FFFF80E, 2), (std::vector<uint8_t>{0x00, 0xFF}));
}

TEST(FlashAlgorithms, ImagesCarryTheirDeviceRecord)
{
    struct Case {
        const char *file;
        uint32_t adr, size, page;
        size_t sectors;
    } cases[] = {
        {"Zelvo32M0A_16.FLM", 0x08000000, 0x4000, 0x80, 128},
        {"Zelvo32M0A_OPT.FLM", 0x1FFFF800, 0x18, 2, 1},
        {"Zelvo32M0A_EEPROM.FLM", 0x0C000000, 0x1B0, 1, 1},
        {"Zelvo32V103_128.FLM", 0x08000000, 0x20000, 0x400, 64},
        {"Zelvo32V103_OPT.FLM", 0x1FFFF800, 0x10, 2, 1},
        {"Zelvo32V103_MCC.FLM", 0x1FFFF000, 0x100, 0x100, 1},
        {"Zelvo32V103_N205.elf", 0x08000000, 0x20000, 0x400, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        AlgoImage img;
        std::string err;
        ASSERT_TRUE(img.load(image(c.file), err)) << err;
        EXPECT_EQ(img.device().devAdr, c.adr);
        EXPECT_EQ(img.device().szDev, c.size);
        EXPECT_EQ(img.device().szPage, c.page);
        EXPECT_EQ(img.sectorList().size(), c.sectors);
        if (img.isArm()) {
            EXPECT_EQ(img.function("Init"), 1u); // Thumb bit, first in the code
            EXPECT_EQ(img.segmentAddr(), 0u);
        } else {
            EXPECT_EQ(img.segmentAddr(), 0x20000000u);
        }
    }
}

TEST(FlashAlgorithms, PreDataStopsTheCoreWhereCallsReturn)
{
    auto pre = readFile(std::string(ZELVO_DIST_DIR) + "/zelvo_config/config/flm/preFLM.bin");
    ASSERT_FALSE(pre.empty());
    EXPECT_EQ(pre.size() % 4, 0u);
    Chip chip(*findChipProfile("Zelvo32M0A"));
    EmuCore core(chip, CoreKind::CortexM0);
    chip.write(0x20000000, pre.data(), uint32_t(pre.size()), Master::Debugger);
    core.writeReg(15, 0x20000000);
    EmuCore::RunResult r = core.run(1000, false);
    EXPECT_EQ(r.why, EmuCore::Stop::BreakInstruction);
    EXPECT_EQ(core.pc(), 0x20000000u);
    // Run on past the breakpoint instruction: the core stays in place.
    core.writeReg(15, 0x20000002);
    r = core.run(1000, false);
    EXPECT_EQ(r.why, EmuCore::Stop::Bound);
    EXPECT_EQ(core.pc(), 0x20000002u);
}

TEST(FlashAlgorithms, DemoFirmwareRunsFromFlash)
{
    struct Case {
        const char *chip;
        CoreKind kind;
        const char *file;
        uint32_t output;
    } cases[] = {
        {"Zelvo32M0A", CoreKind::CortexM0, "Zelvo32M0A_demo.bin", 0x48000014},
        {"Zelvo32V103", CoreKind::CortexM3, "Zelvo32V103_demo.bin", 0x4001080C},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        Chip chip(*findChipProfile(c.chip));
        auto fw = readFile(std::string(ZELVO_DIST_DIR) + "/zelvo_config/demo/" + c.file);
        ASSERT_GE(fw.size(), 8u);
        chip.rawWrite(0x08000000, fw.data(), uint32_t(fw.size()));
        EmuCore core(chip, c.kind);
        core.resetFromVectors();
        EmuCore::RunResult r = core.run(20000, false);
        EXPECT_EQ(r.why, EmuCore::Stop::Bound) << r.fault;
        uint8_t cnt[4], out[4];
        chip.read(0x20000800, cnt, 4, Master::Core);
        chip.read(c.output, out, 4, Master::Core);
        uint32_t n = cnt[0] | cnt[1] << 8 | cnt[2] << 16 | uint32_t(cnt[3]) << 24;
        EXPECT_GT(n, 256u);
        EXPECT_EQ(out[0] & 1u, (n >> 8) & 1u);
    }
}

// Code the core has run and that then changes behind it (the debugger writes RAM, the flash
// controller erases and programs flash) runs as it is now, through the flash and its boot
// alias alike; code beside the change keeps running.
TEST(FlashAlgorithms, CodeChangedBehindTheCoreRunsAsItIsNow)
{
    Chip chip(*findChipProfile("Zelvo32M0A"));
    EmuCore core(chip, CoreKind::CortexM0);
    ASSERT_TRUE(core.ok()) << core.initError();
    // movs r0, #A; movs r1, #B; bkpt
    auto code = [](uint8_t a, uint8_t b) {
        return std::vector<uint8_t>{a, 0x20, b, 0x21, 0x00, 0xBE};
    };
    auto runAt = [&](uint32_t pc) {
        core.writeReg(15, pc);
        EmuCore::RunResult r = core.run(100, false);
        EXPECT_EQ(r.why, EmuCore::Stop::BreakInstruction) << r.fault;
        uint32_t r0 = 0, r1 = 0;
        core.readReg(0, r0);
        core.readReg(1, r1);
        return std::make_pair(r0, r1);
    };
    auto reg32 = [&](uint32_t off, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        ASSERT_EQ(chip.write(kFlashRegBase + off, b, 4, Master::Debugger), BusResult::Ok);
    };
    auto waitIdle = [&] {
        uint8_t sr[4] = {SR_BSY};
        for (int i = 0; i < 100 && (sr[0] & SR_BSY); ++i)
            chip.read(kFlashRegBase + SR, sr, 4, Master::Debugger);
        reg32(SR, SR_EOP | SR_WRPRTERR | SR_PGERR);
    };
    // Erases the flash page at addr and programs `bytes` there through the controller.
    auto flash = [&](uint32_t addr, const std::vector<uint8_t> &bytes) {
        reg32(CR, CR_PER);
        reg32(AR, addr);
        reg32(CR, CR_PER | CR_STRT);
        waitIdle();
        reg32(CR, CR_PG);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            ASSERT_EQ(chip.write(addr + uint32_t(i), bytes.data() + i, 2, Master::Debugger),
                      BusResult::Ok);
            waitIdle();
        }
        reg32(CR, 0);
    };

    // RAM, written by the debugger: the whole routine, then one instruction inside it.
    const uint32_t ram = chip.profile().ramBase + 0x100;
    auto a = code(1, 5);
    chip.write(ram, a.data(), uint32_t(a.size()), Master::Debugger);
    EXPECT_EQ(runAt(ram), std::make_pair(1u, 5u));
    auto b = code(3, 7);
    chip.write(ram, b.data(), uint32_t(b.size()), Master::Debugger);
    EXPECT_EQ(runAt(ram), std::make_pair(3u, 7u));
    const uint8_t movR1[2] = {9, 0x21};
    chip.write(ram + 2, movR1, 2, Master::Debugger);
    EXPECT_EQ(runAt(ram), std::make_pair(3u, 9u));
    // Data written beside it changes nothing of the routine.
    const std::vector<uint8_t> data(64, 0x5A);
    chip.write(ram + 0x40, data.data(), uint32_t(data.size()), Master::Debugger);
    EXPECT_EQ(runAt(ram), std::make_pair(3u, 9u));

    // Flash, erased and programmed again: run at its address and at the boot alias.
    const uint32_t page = 0x08000100, alias = page - chip.profile().flashBase;
    reg32(KEYR, kFlashKey1);
    reg32(KEYR, kFlashKey2);
    flash(page, code(2, 4));
    EXPECT_EQ(runAt(page), std::make_pair(2u, 4u));
    EXPECT_EQ(runAt(alias), std::make_pair(2u, 4u));
    flash(page, code(6, 8));
    EXPECT_EQ(runAt(page), std::make_pair(6u, 8u));
    EXPECT_EQ(runAt(alias), std::make_pair(6u, 8u));
    // The routine in RAM was not touched by any of it.
    EXPECT_EQ(runAt(ram), std::make_pair(3u, 9u));
}
