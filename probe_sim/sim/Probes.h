// The probes of a simulated installation. The first probe keeps its SimTarget.xml and
// state/ in the installation folder, so a single-probe folder works as it always did; the
// installation's SimTarget.xml lists further probes, each with its own files in
// probes/<serial>/. A probe is held by one process at a time, as with the real library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zsim
{

struct ProbeEntry {
    uint32_t serial = 0;
    std::string folder; // holds the probe's SimTarget.xml and state/
    bool present = true;
};

std::string addedProbeFolder(const std::string &installDir, uint32_t serial);

// Every probe of the installation, the first one first. A probe whose own SimTarget.xml
// cannot be read is listed as not present.
bool listProbes(const std::string &installDir, std::vector<ProbeEntry> &probes, std::string &error);
// The probe with that serial number; 0 names the first one. False with error when the
// installation has no such probe.
bool findProbe(const std::string &installDir, uint32_t serial, ProbeEntry &probe,
               std::string &error);

// An advisory lock on the probe's folder that the system drops when the holder ends,
// however it ends, so a crashed process never leaves a probe blocked.
class ProbeLock
{
public:
    ProbeLock() = default;
    ProbeLock(const ProbeLock &) = delete;
    ProbeLock &operator=(const ProbeLock &) = delete;
    ~ProbeLock() { release(); }

    // True when this process now holds the probe (or held it already).
    bool take(const ProbeEntry &probe, std::string &error);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string folder_;
};

// True when some process holds the probe of that folder right now.
bool probeInUse(const std::string &probeFolder);

} // namespace zsim
