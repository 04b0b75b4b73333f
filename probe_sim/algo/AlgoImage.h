// A flash-algorithm ELF as the probe reads it (through libelf): the loadable code
// segment, the entry functions and the FlashDevice record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zsim
{

struct FlashSector {
    uint32_t size;
    uint32_t offset; // from the device start
};

struct FlashDeviceRecord {
    uint16_t vers = 0;
    std::string devName;
    uint16_t devType = 0;
    uint32_t devAdr = 0, szDev = 0, szPage = 0, res = 0;
    uint8_t valEmpty = 0xFF;
    uint32_t toProg = 0, toErase = 0;
    std::vector<FlashSector> sectors; // up to the end mark
};

class AlgoImage
{
public:
    // Reads path; on failure returns false and sets error.
    bool load(const std::string &path, std::string &error);

    bool isArm() const { return machine_ == 40; }
    bool isRiscV() const { return machine_ == 243; }
    uint32_t segmentAddr() const { return segAddr_; }
    const std::vector<uint8_t> &segment() const { return seg_; }
    uint32_t segmentMemSize() const { return segMem_; }
    bool hasFunction(const std::string &name) const { return funcs_.count(name) != 0; }
    // The symbol value (with the Thumb bit on Arm).
    uint32_t function(const std::string &name) const;
    // Every loaded image has one: load() refuses an image without it.
    const FlashDeviceRecord &device() const { return dev_; }

    // Expands a device's sector table into (address, size) of every sector.
    std::vector<std::pair<uint32_t, uint32_t>> sectorList() const;

private:
    int machine_ = 0;
    uint32_t segAddr_ = 0, segMem_ = 0;
    std::vector<uint8_t> seg_;
    std::map<std::string, uint32_t> funcs_;
    FlashDeviceRecord dev_;
};

} // namespace zsim
