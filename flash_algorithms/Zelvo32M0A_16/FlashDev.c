/* Device record of the Zelvo32M0A main flash: 16 kB in pages of 128 bytes. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32M0A 16kB Flash ",
    ONCHIP,
    0x08000000,
    0x00004000,
    0x80,
    0,
    0xFF,
    6000,
    6000,
    {{0x80, 0x000000}, {SECTOR_END}},
};
