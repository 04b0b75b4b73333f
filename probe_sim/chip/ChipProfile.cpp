#include "chip/ChipProfile.h"

namespace zsim
{

const std::vector<ChipProfile> &allChipProfiles()
{
    static const std::vector<ChipProfile> profiles = [] {
        std::vector<ChipProfile> v;
        ChipProfile m0a;
        m0a.name = "Zelvo32M0A";
        m0a.cores = {{CoreKind::CortexM0, "JLINK_CORE_CORTEX_M0", 0x0BB11477}};
        m0a.flashSize = 0x4000;
        m0a.pageSize = 128;
        m0a.ramSize = 0x1000;
        m0a.optSize = 0x18;
        m0a.eepromSize = 0x1B0;
        m0a.wrpBytes = 2;
        m0a.wrpGranule = 1024;
        m0a.optReadableUnderRdp = false;
        m0a.gpioBase = 0x48000000;
        v.push_back(m0a);

        ChipProfile v103;
        v103.name = "Zelvo32V103";
        v103.cores = {{CoreKind::CortexM3, "JLINK_CORE_CORTEX_M3", 0x2BA01477},
                      {CoreKind::RiscV32, "JLINK_CORE_RISC_V", 0x1000563D}};
        v103.flashSize = 0x20000;
        v103.pageSize = 2048;
        v103.ramSize = 0x5000;
        v103.optSize = 0x10;
        v103.mccSize = 0x100;
        v103.wrpBytes = 4;
        v103.wrpGranule = 4096;
        v103.optReadableUnderRdp = true;
        v103.gpioBase = 0x40010000;
        v.push_back(v103);
        return v;
    }();
    return profiles;
}

const ChipProfile *findChipProfile(const std::string &name)
{
    for (const auto &s : allChipProfiles()) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

} // namespace zsim
