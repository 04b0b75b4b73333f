// A second process for the persistence and probe tests: programs or verifies a file through
// the simulator library of an installation folder, or holds a probe open for a while.
//   sim_client DIR program|verify DEVICE ADDR FILE [SERIAL]
//   sim_client DIR hold DEVICE SECONDS MARKER [SERIAL]   (writes MARKER once it holds the probe)
#include "simlib.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7)
        return 2;
    simtest::SimLib lib;
    if (!lib.load(argv[1]))
        return 3;
    const std::string mode = argv[2];
    if (argc == 7 && lib.EMU_SelectByUSBSN(simtest::U32(std::strtoul(argv[6], nullptr, 0))) < 0)
        return 7;
    uint32_t addr = uint32_t(std::strtoul(argv[4], nullptr, 0));
    if (lib.connectTo(argv[3]) < 0)
        return 4;
    int rc = 0;
    if (mode == "hold") {
        simtest::writeText(argv[5], "held");
        for (uint32_t i = 0; i < addr * 20; ++i)
            usleep(50000);
        lib.Close();
        return 0;
    }
    std::string data = simtest::readText(argv[5]);
    if (mode == "program") {
        rc = lib.DownloadFile(argv[5], addr) >= 0 ? 0 : 5;
    } else {
        std::string got(data.size(), '\0');
        rc = lib.ReadMem(addr, uint32_t(got.size()), &got[0]) == 0 && got == data ? 0 : 6;
    }
    lib.Close();
    return rc;
}
