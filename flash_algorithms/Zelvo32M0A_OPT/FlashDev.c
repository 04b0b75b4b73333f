/* Device record of the Zelvo32M0A option bytes: 12 half-words from 0x1FFFF800. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32M0A Flash Options",
    ONCHIP,
    0x1FFFF800,
    0x00000018,
    2,
    0,
    0xFF,
    6000,
    6000,
    {{0x0018, 0x000000}, {SECTOR_END}},
};
