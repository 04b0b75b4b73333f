// Static facts of the maker's chips that the models need: memory map, core kinds and IDs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zsim
{

enum class CoreKind { CortexM0, CortexM3, RiscV32 };

struct CoreProfile {
    CoreKind kind;
    std::string jlinkCore; // core name of the device database, e.g. "JLINK_CORE_CORTEX_M0"
    uint32_t id;           // what the probe reports as core ID
};

struct ChipProfile {
    std::string name;
    std::vector<CoreProfile> cores;
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 0;
    uint32_t pageSize = 0;
    uint32_t ramBase = 0x20000000;
    uint32_t ramSize = 0;
    uint32_t optBase = 0x1FFFF800;
    uint32_t optSize = 0;
    uint32_t eepromBase = 0x0C000000;
    uint32_t eepromSize = 0; // 0: no EEPROM
    uint32_t mccBase = 0x1FFFF000;
    uint32_t mccSize = 0; // 0: no MCC area
    uint32_t uidAddr = 0x1FFFF7AC;
    uint32_t flashSizeAddr = 0x1FFFF7CC;
    uint32_t wrpBytes = 2;      // option bytes WRP0.. that protect main flash
    uint32_t wrpGranule = 1024; // bytes protected by one WRP bit
    bool optReadableUnderRdp = false;
    uint32_t gpioBase = 0; // a plain register bank the demonstration firmware toggles
};

const std::vector<ChipProfile> &allChipProfiles();
const ChipProfile *findChipProfile(const std::string &name);

// Peripheral addresses shared by the chips.
constexpr uint32_t kFlashRegBase = 0x40022000;
constexpr uint32_t kRccBase = 0x40021000;
constexpr uint32_t kRccCfgr4 = 0x400210E8;
constexpr uint32_t kIwdgBase = 0x40003000;
constexpr uint32_t kSysMemBase = 0x1FFFF000;
constexpr uint32_t kSysMemSize = 0x1000;

// How long the flash takes for its operations, as on the real parts. An EEPROM byte is
// written in the time of a flash half-word.
constexpr double kPageEraseSeconds = 0.020;
constexpr double kHalfWordProgramSeconds = 40e-6;
constexpr double kMassEraseSeconds = 4 * kPageEraseSeconds;

constexpr uint32_t kFlashKey1 = 0x45670123;
constexpr uint32_t kFlashKey2 = 0xCDEF89AB;

// FLASH register offsets and bits.
namespace flashreg
{
constexpr uint32_t ACR = 0x00, KEYR = 0x04, OPTKEYR = 0x08, SR = 0x0C, CR = 0x10, AR = 0x14,
                   OBR = 0x1C, WRPR = 0x20, ECR = 0x70;
constexpr uint32_t SR_BSY = 0x01, SR_PGERR = 0x04, SR_WRPRTERR = 0x10, SR_EOP = 0x20;
constexpr uint32_t CR_PG = 0x01, CR_PER = 0x02, CR_MER = 0x04, CR_OPTPG = 0x10, CR_OPTER = 0x20,
                   CR_STRT = 0x40, CR_LOCK = 0x80, CR_OPTWRE = 0x200;
constexpr uint32_t ECR_BPG = 0x01, ECR_EEPROM_ER = 0x02, ECR_EEPROM_BPG = 0x04;
} // namespace flashreg

} // namespace zsim
