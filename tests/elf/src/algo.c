/* A small flash algorithm in the shape the programmer loads: the five entry functions,
 * a local helper, initialised data and a device description. */
#include <stdint.h>

#define FLASH_BASE 0x40022000u
#define REG(off) (*(volatile uint32_t *)(FLASH_BASE + (off)))

struct FlashDevice {
    uint16_t vers;
    char devName[128];
    uint16_t devType;
    uint32_t devAdr;
    uint32_t szDev;
    uint32_t szPage;
    uint32_t res;
    uint8_t valEmpty;
    uint32_t toProg;
    uint32_t toErase;
    uint32_t sectors[4];
};

__attribute__((section("DevDscr"), used))
const struct FlashDevice FlashDevice = {0x0101,
                                        "Test algorithm",
                                        1,
                                        0x08000000u,
                                        0x4000,
                                        128,
                                        0,
                                        0xFF,
                                        100,
                                        500,
                                        {0x80, 0x0, 0xFFFFFFFFu, 0xFFFFFFFFu}};

volatile uint32_t lastAddr = 0x12345678u;

static int waitReady(uint32_t limit)
{
    while (limit--) {
        if ((REG(0x0C) & 1u) == 0)
            return 0;
    }
    return 1;
}

int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)clk;
    (void)fnc;
    lastAddr = adr;
    REG(0x04) = 0x45670123u;
    REG(0x04) = 0xCDEF89ABu;
    return 0;
}

int UnInit(uint32_t fnc)
{
    (void)fnc;
    REG(0x10) |= 0x80u;
    return 0;
}

int EraseChip(void)
{
    REG(0x10) |= 0x04u;
    REG(0x10) |= 0x40u;
    return waitReady(100000u);
}

int EraseSector(uint32_t adr)
{
    REG(0x10) |= 0x02u;
    REG(0x14) = adr;
    REG(0x10) |= 0x40u;
    return waitReady(100000u);
}

int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t *buf)
{
    lastAddr = adr;
    for (uint32_t i = 0; i + 1 < sz; i += 2) {
        *(volatile uint16_t *)(uintptr_t)(adr + i) = (uint16_t)(buf[i] | (buf[i + 1] << 8));
        if (waitReady(1000u))
            return 1;
    }
    return 0;
}

uint32_t BlankCheck(uint32_t adr, uint32_t sz, uint8_t pat)
{
    for (uint32_t i = 0; i < sz; ++i)
        if (*(const volatile uint8_t *)(uintptr_t)(adr + i) != pat)
            return 1;
    return 0;
}
