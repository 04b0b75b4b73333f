// A second process for the persistence test: programs or verifies a file through the
// simulator library of an installation folder.
#include "simlib.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    simtest::SimLib lib;
    if (!lib.load(argv[1]))
        return 3;
    const std::string mode = argv[2];
    uint32_t addr = uint32_t(std::strtoul(argv[4], nullptr, 0));
    if (lib.connectTo(argv[3]) < 0)
        return 4;
    std::string data = simtest::readText(argv[5]);
    int rc = 0;
    if (mode == "program") {
        rc = lib.DownloadFile(argv[5], addr) >= 0 ? 0 : 5;
    } else {
        std::string got(data.size(), '\0');
        rc = lib.ReadMem(addr, uint32_t(got.size()), &got[0]) == 0 && got == data ? 0 : 6;
    }
    lib.Close();
    return rc;
}
