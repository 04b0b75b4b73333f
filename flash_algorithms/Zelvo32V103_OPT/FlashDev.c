/* Device record of the Zelvo32V103 option bytes: 8 half-words from 0x1FFFF800. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32V103 Flash Options",
    ONCHIP,
    0x1FFFF800,
    0x00000010,
    2,
    0,
    0xFF,
    6000,
    6000,
    {{0x0010, 0x000000}, {SECTOR_END}},
};
