// Files of a simulated installation: SimTarget.xml, the device database lookup, the
// chip's state file and the call statistics. Plain C++ so the probe library stays free
// of Qt; every rewrite goes through a temporary file and a rename.
#pragma once

#include "chip/Chip.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zsim
{

bool readWholeFile(const std::string &path, std::string &out, std::string &error);
bool writeFileAtomic(const std::string &path, const std::string &data, std::string &error);
bool fileExists(const std::string &path);
bool isDirectory(const std::string &path);
bool makeDirs(const std::string &path, std::string &error);
std::string joinPath(const std::string &a, const std::string &b);
uint32_t crc32(const uint8_t *data, size_t n, uint32_t crc = 0);
// "0x" and eight upper-case hex digits, as addresses appear in texts and files.
std::string hex8(uint32_t v);

// The serial number of an installation's first probe unless its SimTarget.xml names another.
constexpr uint32_t kDefaultProbeSerial = 600100001;

// SimTarget.xml: which chip is attached and how the simulated probe behaves.
struct SimTarget {
    std::string chip = "Zelvo32M0A";
    std::array<uint8_t, 12> uid{
        {0x5A, 0x45, 0x4C, 0x56, 0x4F, 0x00, 0x10, 0x32, 0x00, 0x00, 0x00, 0x01}};
    bool probePresent = true;
    // False while no board is on the probe's fixture (detach): every connect fails.
    bool chipAttached = true;
    uint32_t interfaces = (1u << 0) | (1u << 1); // JTAG and SWD
    long long readFailAfterBytes = -1;
    long long dropAfterCalls = -1;
    bool connectFails = false;
    // Which entry of the connected device's flash algorithm never returns: empty for none,
    // "any" for every entry, or one of kHangEntries.
    std::string flashHangs;
    // The n-th ProgramPage call (1-based, counted from each probe open) fails; -1 for never.
    long long programFailsAt = -1;
    // The exported function (its full name, e.g. JLINKARM_ReadMem) that sleeps blockSeconds
    // before doing its work; empty for none.
    std::string blockFunction;
    double blockSeconds = 0;
    bool timing = false;
    double timingScale = 1.0;
    uint32_t serial = kDefaultProbeSerial;
    // Only in the installation's own file: the serial numbers of the further probes, each
    // with its SimTarget.xml and state/ in probes/<serial>/.
    std::vector<uint32_t> addedProbes;

    bool load(const std::string &path, std::string &error);
    std::string toXml() const;
};

// The algorithm entries the hang knob can name.
extern const char *const kHangEntries[5];
// Accepts 0/false (none), 1/true/any (every entry) or an entry name in any case; out gets
// the stored form ("", "any" or the entry's own spelling).
bool parseHangEntry(const std::string &text, std::string &out);

// True when an exported function name (JLINKARM_ReadMem) names the library call counted
// as shortName (ReadMem).
bool exportNameMatches(const std::string &exportName, const char *shortName);
// The longest block the call-blocks knob takes, in seconds.
constexpr double kMaxBlockSeconds = 3600;

bool parseNumber(const std::string &text, unsigned long long &value);
// A UID as 24 hex digits, most significant byte (the one at the highest address) first,
// as the programmer and the command line show it; uid[0] is the byte at the lowest address.
bool parseUid(const std::string &hex, std::array<uint8_t, 12> &uid);
std::string uidHex(const std::array<uint8_t, 12> &uid);

// One device entry of JLinkDevices.xml with its first flash bank.
struct DeviceEntry {
    std::string name, vendor, core;
    uint32_t workRamAddr = 0, workRamSize = 0;
    bool hasBank = false;
    std::string bankName;
    uint32_t baseAddr = 0, maxSize = 0;
    std::string loader; // relative to the installation folder
};

enum class DbLookup { Found, NotFound, Damaged };
DbLookup findDevice(const std::string &dbPath, const std::string &name, DeviceEntry &entry,
                    std::string &error);

// The attached chip's non-volatile content in state/.
std::string stateFilePath(const std::string &folder, const std::string &chip);
enum class StateLoad { Loaded, Missing, Damaged };
StateLoad loadState(const std::string &path, const ChipProfile &profile, NvContent &nv,
                    std::string &error);
bool saveState(const std::string &path, const ChipProfile &profile, const NvContent &nv,
               std::string &error);

// Call statistics, kept in state/stats.txt across processes.
struct Stats {
    std::map<std::string, uint64_t> calls;
    uint64_t bytesRead = 0, bytesWritten = 0, instructions = 0;
    double wireSeconds = 0;
    // Time the flash spent erasing and programming.
    double flashSeconds = 0;
    // Host time spent inside the library's exported calls.
    double librarySeconds = 0;
    // The last SetResetType=N command and the last SetSpeed value; -1 until one is seen.
    long long lastResetType = -1, lastSpeedKhz = -1;
    std::string toText() const;
    bool fromText(const std::string &text);
};
std::string statsFilePath(const std::string &folder);

// What one stat() tells of a file: enough to notice that another process replaced or
// rewrote it (a rename gives a new inode even within one time-stamp tick).
struct FileStamp {
    bool exists = false;
    unsigned long long inode = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;

    static FileStamp of(const std::string &path);
    bool operator==(const FileStamp &o) const;
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};

} // namespace zsim
