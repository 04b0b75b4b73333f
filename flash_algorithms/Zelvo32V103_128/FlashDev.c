/* Device record of the Zelvo32V103 main flash: 128 kB in pages of 2 kB. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32V103 128kB Flash",
    ONCHIP,
    0x08000000,
    0x00020000,
    0x400,
    0,
    0xFF,
    6000,
    6000,
    {{0x800, 0x000000}, {SECTOR_END}},
};
