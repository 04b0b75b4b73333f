/* Device record of the Zelvo32M0A data EEPROM: 432 bytes, one byte per page. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32M0A 432B FLASH DATA EEPROM",
    ONCHIP,
    0x0C000000,
    0x000001B0,
    1,
    0,
    0xFF,
    10000,
    10000,
    {{0x01B0, 0x000000}, {SECTOR_END}},
};
