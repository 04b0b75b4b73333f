/* Flash-algorithm interface shared by every image: the device record a host reads
 * from the image and the entry functions it calls. */
#ifndef ZELVO_FLASHOS_H
#define ZELVO_FLASHOS_H

#include <stdint.h>

#define VERS 1
#define FLASH_DRV_VERS (0x0100 + VERS)

/* Device types of the record. */
#define UNKNOWN 0
#define ONCHIP 1
#define EXT8BIT 2
#define EXT16BIT 3
#define EXT32BIT 4
#define EXTSPI 5

#define SECTOR_NUM 512

struct FlashSectors {
    uint32_t szSector;   /* sector size in bytes */
    uint32_t AddrSector; /* sector address, as an offset from DevAdr */
};

#define SECTOR_END 0xFFFFFFFF, 0xFFFFFFFF

struct FlashDevice {
    uint16_t Vers;
    char DevName[128];
    uint16_t DevType;
    uint32_t DevAdr;
    uint32_t szDev;
    uint32_t szPage;
    uint32_t Res;
    uint8_t valEmpty;
    uint32_t toProg;  /* ms */
    uint32_t toErase; /* ms */
    struct FlashSectors sectors[SECTOR_NUM];
};

_Static_assert(sizeof(struct FlashDevice) == 4256, "FlashDevice record layout");

/* Results: 0 success, 1 failure; Verify answers an address. */
int Init(uint32_t adr, uint32_t clk, uint32_t fnc);
int UnInit(uint32_t fnc);
int EraseChip(void);
int EraseSector(uint32_t adr);
int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf);
int BlankCheck(uint32_t adr, uint32_t sz, uint8_t pat);
uint32_t Verify(uint32_t adr, uint32_t sz, uint8_t *buf);

/* Entry functions go to sections of their own so the linker script can put Init first. */
#define FLASH_ENTRY __attribute__((used, noinline))
#define FLASH_DEVICE_RECORD __attribute__((section("DevDscr"), used))

#endif
