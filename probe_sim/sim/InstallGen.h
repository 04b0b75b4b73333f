// Writes the files of a simulated J-Link installation folder: a vendor-style device
// database full of other vendors' parts, their placeholder loaders and J-Flash tables,
// SimTarget.xml and the state folder.
#pragma once

#include "sim/SimSupport.h"

#include <string>

namespace zsim
{

struct InstallOptions {
    SimTarget target;
    int deviceCount = 6000;
    std::string libraryPath; // the simulator library to copy into the folder
};

// The folder must not exist yet or be empty. Returns false with error; a failure leaves
// what was written so far, never touching files that existed before.
bool createInstallation(const std::string &dir, const InstallOptions &opts, std::string &error);
bool copyLibrary(const std::string &from, const std::string &dir, std::string &error);
bool isSimInstallation(const std::string &dir);
// Writes $configHome/SEGGER/J-Link.ini with InstallPath and CurrentVersion.
bool writeRegistryIni(const std::string &configHome, const std::string &installPath,
                      uint32_t version, std::string &error);

constexpr uint32_t kSimDllVersion = 78200;

} // namespace zsim
