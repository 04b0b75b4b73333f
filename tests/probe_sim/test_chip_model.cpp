// Flash controller, option bytes and read protection of the chip models, driven through
// the bus as a debugger would drive them.
#include "chip/Chip.h"

#include <gtest/gtest.h>

using namespace zsim;
using namespace zsim::flashreg;

namespace
{

struct Bus {
    Chip chip;
    explicit Bus(const char *name) : chip(*findChipProfile(name)) {}
    void w32(uint32_t addr, uint32_t v)
    {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        ASSERT_EQ(chip.write(addr, b, 4, Master::Debugger), BusResult::Ok);
    }
    uint32_t r32(uint32_t addr)
    {
        uint8_t b[4] = {0};
        EXPECT_EQ(chip.read(addr, b, 4, Master::Debugger), BusResult::Ok);
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
    BusResult w16(uint32_t addr, uint16_t v)
    {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return chip.write(addr, b, 2, Master::Debugger);
    }
    uint16_t raw16(uint32_t addr)
    {
        uint8_t b[2];
        EXPECT_TRUE(chip.rawRead(addr, b, 2));
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t reg(uint32_t off) { return r32(kFlashRegBase + off); }
    void unlock()
    {
        w32(kFlashRegBase + KEYR, kFlashKey1);
        w32(kFlashRegBase + KEYR, kFlashKey2);
    }
    // Reads SR until BSY clears; returns the final value (bounded).
    uint32_t waitSr()
    {
        uint32_t sr = 0;
        for (int i = 0; i < 100; ++i) {
            sr = reg(SR);
            if (!(sr & SR_BSY))
                break;
        }
        return sr;
    }
    void setCr(uint32_t bits) { w32(kFlashRegBase + CR, reg(CR) | bits); }
    void clrCr(uint32_t bits) { w32(kFlashRegBase + CR, reg(CR) & ~bits); }
    void clearSr() { w32(kFlashRegBase + SR, SR_EOP | SR_WRPRTERR | SR_PGERR); }
};

} // namespace

TEST(ChipModel, UnlockSequenceAndWrongKey)
{
    Bus b("Zelvo32M0A");
    EXPECT_TRUE(b.reg(CR) & CR_LOCK);
    b.unlock();
    EXPECT_FALSE(b.reg(CR) & CR_LOCK);
    b.setCr(CR_LOCK);
    EXPECT_TRUE(b.reg(CR) & CR_LOCK);

    // A wrong key keeps the controller locked until the next reset, even for a good sequence.
    b.chip.systemReset();
    b.w32(kFlashRegBase + KEYR, 0x12345678);
    b.unlock();
    EXPECT_TRUE(b.reg(CR) & CR_LOCK);
    b.setCr(CR_PG);
    EXPECT_EQ(b.w16(0x08000000, 0x1234), BusResult::Ok);
    EXPECT_TRUE(b.waitSr() & SR_WRPRTERR);
    EXPECT_EQ(b.raw16(0x08000000), 0xFFFF);
    b.chip.systemReset();
    b.unlock();
    EXPECT_FALSE(b.reg(CR) & CR_LOCK);

    // Option write enable needs the option keys while unlocked, and only clears by software.
    EXPECT_FALSE(b.reg(CR) & CR_OPTWRE);
    b.w32(kFlashRegBase + OPTKEYR, kFlashKey1);
    b.w32(kFlashRegBase + OPTKEYR, kFlashKey2);
    EXPECT_TRUE(b.reg(CR) & CR_OPTWRE);
    b.w32(kFlashRegBase + CR, b.reg(CR) | CR_OPTWRE);
    EXPECT_TRUE(b.reg(CR) & CR_OPTWRE);
    b.clrCr(CR_OPTWRE);
    EXPECT_FALSE(b.reg(CR) & CR_OPTWRE);
}

TEST(ChipModel, ProgramBusyThenEopAndNonErasedHalfWord)
{
    Bus b("Zelvo32M0A");
    b.unlock();
    b.setCr(CR_PG);
    ASSERT_EQ(b.w16(0x08000010, 0xA55A), BusResult::Ok);
    EXPECT_TRUE(b.reg(SR) & SR_BSY); // busy for a few status reads
    uint32_t sr = b.waitSr();
    EXPECT_TRUE(sr & SR_EOP);
    EXPECT_EQ(b.raw16(0x08000010), 0xA55A);
    b.clearSr();
    EXPECT_EQ(b.reg(SR) & (SR_EOP | SR_PGERR), 0u);

    // Programming a half-word that is not erased is refused and leaves it as it was.
    ASSERT_EQ(b.w16(0x08000010, 0x0000), BusResult::Ok);
    sr = b.waitSr();
    EXPECT_TRUE(sr & SR_PGERR);
    EXPECT_FALSE(sr & SR_EOP);
    EXPECT_EQ(b.raw16(0x08000010), 0xA55A);

    // Without PG the flash is not writable at all.
    b.clrCr(CR_PG);
    EXPECT_EQ(b.w16(0x08000020, 0x1111), BusResult::BusError);
}

TEST(ChipModel, PageAndMassErase)
{
    Bus b("Zelvo32M0A");
    std::vector<uint8_t> fill(b.chip.profile().flashSize, 0x00);
    b.chip.rawWrite(0x08000000, fill.data(), uint32_t(fill.size()));
    b.unlock();
    b.setCr(CR_PER);
    b.w32(kFlashRegBase + AR, 0x08000085); // any address inside the page
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    b.clrCr(CR_PER);
    EXPECT_EQ(b.raw16(0x0800007E), 0x0000);
    EXPECT_EQ(b.raw16(0x08000080), 0xFFFF);
    EXPECT_EQ(b.raw16(0x080000FE), 0xFFFF);
    EXPECT_EQ(b.raw16(0x08000100), 0x0000);
    b.clearSr();
    b.setCr(CR_MER);
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    EXPECT_EQ(b.raw16(0x08003FFE), 0xFFFF);
    EXPECT_EQ(b.raw16(0x08000000), 0xFFFF);
}

TEST(ChipModel, WriteProtectionFromOptionBytesAtReset)
{
    Bus b("Zelvo32M0A");
    // WRP0 bit 1 clear: pages 8..15 (0x08000400..0x080007FF) protected, once reset.
    uint8_t wrp[2] = {0xFD, 0x02};
    b.chip.rawWrite(0x1FFFF808, wrp, 2);
    EXPECT_EQ(b.reg(WRPR) & 0xFF, 0xFFu); // not loaded yet
    b.chip.systemReset();
    EXPECT_EQ(b.reg(WRPR) & 0xFFFF, 0xFFFDu);
    b.unlock();
    b.setCr(CR_PG);
    b.w16(0x08000400, 0x1234);
    EXPECT_TRUE(b.waitSr() & SR_WRPRTERR);
    EXPECT_EQ(b.raw16(0x08000400), 0xFFFF);
    b.clearSr();
    b.w16(0x08000800, 0x1234);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    EXPECT_EQ(b.raw16(0x08000800), 0x1234);
    b.clrCr(CR_PG);
    b.clearSr();
    b.setCr(CR_PER);
    b.w32(kFlashRegBase + AR, 0x08000700);
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_WRPRTERR);
    b.clrCr(CR_PER);
    b.clearSr();
    b.setCr(CR_MER);
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_WRPRTERR);
    EXPECT_EQ(b.raw16(0x08000800), 0x1234); // mass erase refused as a whole
}

TEST(ChipModel, OptionRegistersLoadedAtReset)
{
    Bus b("Zelvo32M0A");
    EXPECT_EQ(b.reg(OBR), 0xFFFFFF00u); // level 0, USER/DATA0/DATA1 0xFF, no OPTERR
    uint8_t opt[8] = {0xAA, 0x55, 0x0B, 0xF4, 0x12, 0xED, 0x34, 0xCB};
    b.chip.rawWrite(0x1FFFF800, opt, 8);
    EXPECT_EQ(b.reg(OBR), 0xFFFFFF00u); // not when written
    b.chip.systemReset();
    EXPECT_EQ(b.reg(OBR), 0x34120B00u);
    // A complement mismatch sets OPTERR.
    uint8_t bad[2] = {0x12, 0x00};
    b.chip.rawWrite(0x1FFFF804, bad, 2);
    b.chip.systemReset();
    EXPECT_EQ(b.reg(OBR) & 1u, 1u);
}

TEST(ChipModel, ReadProtectionLevels)
{
    struct Case {
        const char *chip;
        uint8_t rdp;
        int level;
        bool optReadable;
    } cases[] = {
        {"Zelvo32M0A", 0xAA, 0, true},  {"Zelvo32M0A", 0xBB, 1, false},
        {"Zelvo32M0A", 0x00, 1, false}, {"Zelvo32M0A", 0xCC, 2, false},
        {"Zelvo32V103", 0xBB, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " rdp " + std::to_string(c.rdp));
        Bus b(c.chip);
        uint8_t pair[2] = {c.rdp, uint8_t(~c.rdp)};
        b.chip.rawWrite(0x1FFFF800, pair, 2);
        b.chip.systemReset();
        EXPECT_EQ(b.chip.rdpLevel(), c.level);
        uint8_t buf[4];
        BusResult flash = b.chip.read(0x08000000, buf, 4, Master::Debugger);
        EXPECT_EQ(flash == BusResult::Ok, c.level == 0);
        EXPECT_EQ(b.chip.read(0x08000000, buf, 4, Master::Core), BusResult::Ok);
        EXPECT_EQ(b.chip.read(0x1FFFF800, buf, 4, Master::Debugger) == BusResult::Ok,
                  c.optReadable);
        if (b.chip.profile().eepromSize) {
            EXPECT_EQ(b.chip.read(0x0C000000, buf, 4, Master::Debugger) == BusResult::Ok,
                      c.level == 0);
        }
        // The unique ID and flash size stay readable.
        EXPECT_EQ(b.chip.read(0x1FFFF7AC, buf, 4, Master::Debugger), BusResult::Ok);
        EXPECT_EQ(b.chip.read(0x20000000, buf, 4, Master::Debugger), BusResult::Ok);
    }
}

TEST(ChipModel, RegressionEraseLeavesLevelOne)
{
    Bus b("Zelvo32M0A");
    std::vector<uint8_t> data(64, 0x42);
    b.chip.rawWrite(0x08000000, data.data(), 64);
    b.chip.rawWrite(0x0C000000, data.data(), 64);
    b.chip.setRdpOptionByte(1);
    b.chip.systemReset();
    ASSERT_EQ(b.chip.rdpLevel(), 1);
    // The debugger cannot program flash at level 1.
    b.unlock();
    b.setCr(CR_PG);
    b.w16(0x08000100, 0x1234);
    EXPECT_TRUE(b.waitSr() & SR_WRPRTERR);
    b.clrCr(CR_PG);
    b.clearSr();
    // Erasing the RDP byte takes main flash and EEPROM with it.
    b.w32(kFlashRegBase + OPTKEYR, kFlashKey1);
    b.w32(kFlashRegBase + OPTKEYR, kFlashKey2);
    b.setCr(CR_OPTER);
    for (uint32_t a : {0x1FFFF800u, 0x1FFFF801u}) {
        b.w32(kFlashRegBase + AR, a);
        b.setCr(CR_STRT);
        EXPECT_TRUE(b.waitSr() & SR_EOP);
        b.clearSr();
    }
    b.clrCr(CR_OPTER);
    uint8_t v[4];
    b.chip.rawRead(0x08000000, v, 4);
    EXPECT_EQ(v[0], 0xFF);
    b.chip.rawRead(0x0C000000, v, 4);
    EXPECT_EQ(v[0], 0xFF);
    b.setCr(CR_OPTPG);
    b.w16(0x1FFFF800, 0x55AA);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    b.chip.systemReset();
    EXPECT_EQ(b.chip.rdpLevel(), 0);
}

TEST(ChipModel, EepromBytesAndUniqueId)
{
    Bus b("Zelvo32M0A");
    b.unlock();
    b.w32(kFlashRegBase + ECR, ECR_EEPROM_BPG);
    uint8_t byte = 0x5A;
    ASSERT_EQ(b.chip.write(0x0C0001AF, &byte, 1, Master::Debugger), BusResult::Ok);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    b.w32(kFlashRegBase + ECR, 0);
    b.clearSr();
    uint8_t v = 0;
    b.chip.rawRead(0x0C0001AF, &v, 1);
    EXPECT_EQ(v, 0x5A);
    b.w32(kFlashRegBase + ECR, ECR_EEPROM_ER);
    b.w32(kFlashRegBase + AR, 0x0C0001AF);
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    b.chip.rawRead(0x0C0001AF, &v, 1);
    EXPECT_EQ(v, 0xFF);
    EXPECT_EQ(b.chip.write(0x0C0001B0, &byte, 1, Master::Debugger), BusResult::BusError);

    b.chip.nv.uid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t uid[12];
    ASSERT_EQ(b.chip.read(0x1FFFF7AC, uid, 12, Master::Debugger), BusResult::Ok);
    EXPECT_EQ(uid[0], 1);
    EXPECT_EQ(uid[11], 12);
    EXPECT_EQ(b.r32(0x1FFFF7CC) & 0xFFFF, 16u);
}

TEST(ChipModel, MccAreaPageEraseAndProgram)
{
    Bus b("Zelvo32V103");
    b.unlock();
    b.setCr(CR_PG);
    ASSERT_EQ(b.w16(0x1FFFF058, 0xFFA5), BusResult::Ok);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    b.clrCr(CR_PG);
    EXPECT_EQ(b.raw16(0x1FFFF058), 0xFFA5);
    b.clearSr();
    b.setCr(CR_PER);
    b.w32(kFlashRegBase + AR, 0x1FFFF000);
    b.setCr(CR_STRT);
    EXPECT_TRUE(b.waitSr() & SR_EOP);
    EXPECT_EQ(b.raw16(0x1FFFF058), 0xFFFF);
    EXPECT_EQ(b.r32(0x1FFFF7CC) & 0xFFFF, 128u);
}
