/* Device record of the Zelvo32V103 multi-core configuration area: one page of 256 bytes,
 * erased and programmed like main flash. */
#include "FlashOS.h"

FLASH_DEVICE_RECORD const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Zelvo32V103 MCC Flash",
    ONCHIP,
    0x1FFFF000,
    0x00000100,
    0x100,
    0,
    0xFF,
    6000,
    6000,
    {{0x100, 0x000000}, {SECTOR_END}},
};
