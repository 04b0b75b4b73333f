#include "sim/Probes.h"

#include "sim/SimSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zsim
{

namespace
{
std::string lockPath(const std::string &probeFolder)
{
    return joinPath(joinPath(probeFolder, "state"), "probe.lock");
}

int openLockFile(const std::string &probeFolder, std::string &error)
{
    if (!makeDirs(joinPath(probeFolder, "state"), error))
        return -1;
    const std::string path = lockPath(probeFolder);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        error = "Cannot open " + path + ": " + std::strerror(errno);
    return fd;
}
} // namespace

std::string addedProbeFolder(const std::string &installDir, uint32_t serial)
{
    return joinPath(joinPath(installDir, "probes"), std::to_string(serial));
}

bool listProbes(const std::string &installDir, std::vector<ProbeEntry> &probes, std::string &error)
{
    SimTarget top;
    if (!top.load(joinPath(installDir, "SimTarget.xml"), error))
        return false;
    std::vector<ProbeEntry> out;
    ProbeEntry first;
    first.serial = top.serial;
    first.folder = installDir;
    first.present = top.probePresent;
    out.push_back(first);
    for (uint32_t sn : top.addedProbes) {
        ProbeEntry e;
        e.serial = sn;
        e.folder = addedProbeFolder(installDir, sn);
        SimTarget own;
        std::string ignored;
        e.present = own.load(joinPath(e.folder, "SimTarget.xml"), ignored) && own.probePresent;
        out.push_back(e);
    }
    probes = out;
    return true;
}

bool findProbe(const std::string &installDir, uint32_t serial, ProbeEntry &probe,
               std::string &error)
{
    std::vector<ProbeEntry> probes;
    if (!listProbes(installDir, probes, error))
        return false;
    for (const ProbeEntry &p : probes) {
        if (serial == 0 || p.serial == serial) {
            probe = p;
            return true;
        }
    }
    error = "No J-Link with serial number " + std::to_string(serial) + " is connected";
    return false;
}

bool ProbeLock::take(const ProbeEntry &probe, std::string &error)
{
    if (fd_ >= 0 && folder_ == probe.folder)
        return true;
    release();
    int fd = openLockFile(probe.folder, error);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            error = "Cannot open the J-Link with serial number " + std::to_string(probe.serial) +
                    ": it is in use by another program";
        else
            error = "Cannot lock the J-Link with serial number " + std::to_string(probe.serial) +
                    ": " + std::strerror(e);
        return false;
    }
    fd_ = fd;
    folder_ = probe.folder;
    return true;
}

void ProbeLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_); // drops the lock
        fd_ = -1;
        folder_.clear();
    }
}

bool probeInUse(const std::string &probeFolder)
{
    const std::string path = lockPath(probeFolder);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

} // namespace zsim
