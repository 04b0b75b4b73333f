// The first byte picks the reader; the rest is the file content. Every input must be read
// or refused with an error text, never crash or read out of bounds.
#include "algo/AlgoImage.h"
#include "sim/SimSupport.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string path = "/tmp/fuzz_simfiles." + std::to_string(getpid());
    const std::string body(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string err;
    if (!zsim::writeFileAtomic(path, body, err))
        return 0;
    switch (data[0] % 5) {
    case 0: {
        zsim::SimTarget t;
        if (t.load(path, err))
            (void)t.toXml();
        break;
    }
    case 1: {
        zsim::NvContent nv;
        zsim::loadState(path, *zsim::findChipProfile(data[0] & 0x80 ? "Zelvo32V103" : "Zelvo32M0A"),
                        nv, err);
        break;
    }
    case 2: {
        zsim::Stats s;
        if (s.fromText(body))
            (void)s.toText();
        break;
    }
    case 3: {
        zsim::DeviceEntry e;
        zsim::findDevice(path, "Zelvo32M0A", e, err);
        break;
    }
    case 4: {
        zsim::AlgoImage img;
        if (img.load(path, err))
            (void)img.sectorList();
        break;
    }
    }
    return 0;
}
