#include "sim/InstallGen.h"

#include <dirent.h>

#include <cctype>

#include <cstdio>
#include <sstream>

namespace zsim
{

namespace
{

struct Vendor {
    const char *name;
    const char *prefix;
    const char *core;
    uint32_t flashBase;
};

// Made-up vendors: the database only has to look and weigh like the vendor's.
const Vendor kVendors[] = {
    {"Aurelia Micro", "AUR32", "JLINK_CORE_CORTEX_M3", 0x08000000},
    {"Borealis Semiconductor", "BSC", "JLINK_CORE_CORTEX_M4", 0x00000000},
    {"Cobalt Devices", "CBD", "JLINK_CORE_CORTEX_M0", 0x00000000},
    {"Dunmore Silicon", "DS", "JLINK_CORE_CORTEX_M7", 0x08000000},
    {"Eskerfield", "EKF", "JLINK_CORE_CORTEX_M33", 0x10000000},
    {"Fenwick Logic", "FWL", "JLINK_CORE_CORTEX_M23", 0x00000000},
    {"Glenmark Systems", "GMS", "JLINK_CORE_RV32", 0x20000000},
    {"Harrowgate", "HG", "JLINK_CORE_CORTEX_M4", 0x01000000},
    {"Ironbridge", "IBX", "JLINK_CORE_CORTEX_M0", 0x08000000},
    {"Juniper Circuits", "JPC", "JLINK_CORE_CORTEX_M3", 0x00000000},
    {"Kestrel Embedded", "KE", "JLINK_CORE_CORTEX_M4", 0x08000000},
    {"Larkspur", "LKS", "JLINK_CORE_CORTEX_A9", 0x00000000},
};
constexpr int kVendorCount = sizeof(kVendors) / sizeof(kVendors[0]);

std::string dirName(const char *vendor)
{
    std::string s;
    for (const char *p = vendor; *p; ++p) {
        if (*p != ' ')
            s.push_back(*p);
    }
    return s;
}

bool dirEmptyOrMissing(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return !isDirectory(dir) && !fileExists(dir);
    bool empty = true;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

std::string csvRow(const std::string &a, const std::string &b, const std::string &c,
                   const std::string &d)
{
    auto q = [](const std::string &f) {
        if (f.find_first_of(",\"\r\n") == std::string::npos)
            return f;
        std::string o = "\"";
        for (char ch : f)
            o += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return o + "\"";
    };
    return q(a) + "," + q(b) + "," + q(c) + "," + q(d) + "\r\n";
}

} // namespace

bool isSimInstallation(const std::string &dir)
{
    return fileExists(joinPath(dir, "SimTarget.xml")) &&
           fileExists(joinPath(dir, "JLinkDevices.xml"));
}

bool copyLibrary(const std::string &from, const std::string &dir, std::string &error)
{
    std::string data;
    if (!readWholeFile(from, data, error))
        return false;
    return writeFileAtomic(joinPath(dir, "libjlinkarm.so"), data, error);
}

bool createInstallation(const std::string &dir, const InstallOptions &opts, std::string &error)
{
    if (!dirEmptyOrMissing(dir)) {
        error = dir + " exists and is not empty; choose a new folder";
        return false;
    }
    if (!makeDirs(dir, error) || !makeDirs(joinPath(dir, "state"), error) ||
        !makeDirs(joinPath(dir, "ETC/JFlash"), error))
        return false;

    std::ostringstream db;
    std::string flashCsv, mcuCsv;
    db << "<DataBase>\n";
    const int perVendor = (opts.deviceCount + kVendorCount - 1) / kVendorCount;
    int written = 0;
    for (int v = 0; v < kVendorCount && written < opts.deviceCount; ++v) {
        const Vendor &ven = kVendors[v];
        const std::string vdir = dirName(ven.name);
        if (!makeDirs(joinPath(dir, "Devices/" + vdir), error))
            return false;
        db << "  <!--                                   -->\n"
           << "  <!--  " << ven.name << "  -->\n"
           << "  <!--                                   -->\n";
        for (int i = 0; i < perVendor && written < opts.deviceCount; ++i, ++written) {
            const uint32_t flashKb = 16u << (i % 6);
            const uint32_t ramKb = 4u << (i % 4);
            char name[64];
            std::snprintf(name, sizeof name, "%s%c%03d%c%c", ven.prefix, 'F' + (i % 3), 100 + i,
                          'C' + (i % 5), '4' + (i % 6));
            const std::string loader =
                "Devices/" + vdir + "/" + ven.prefix + "_" + std::to_string(flashKb) + "K.FLM";
            db << "  <Device>\n"
               << "    <ChipInfo Vendor=\"" << ven.name << "\" Name=\"" << name
               << "\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"" << hex8(ramKb * 1024)
               << "\" Core=\"" << ven.core << "\" />\n";
            // A few parts run from RAM only and carry no flash bank, as in the real database.
            if (i % 37 != 36) {
                db << "    <FlashBankInfo Name=\"Internal Flash\" BaseAddr=\""
                   << hex8(ven.flashBase) << "\" MaxSize=\"" << hex8(flashKb * 1024)
                   << "\" Loader=\"" << loader
                   << "\" LoaderType=\"FLASH_ALGO_TYPE_OPEN\" AlwaysPresent=\"1\" />\n";
            }
            db << "  </Device>\n";
            flashCsv +=
                csvRow(ven.name, name, hex8(ven.flashBase), std::to_string(flashKb) + " KB");
            mcuCsv += csvRow(ven.name, name, ven.core, std::to_string(ramKb) + " KB");
        }
        for (uint32_t kb = 16; kb <= 512; kb <<= 1) {
            std::string placeholder = std::string("placeholder flash loader of ") + ven.name + "\n";
            if (!writeFileAtomic(joinPath(dir, "Devices/" + vdir + "/" + ven.prefix + "_" +
                                                   std::to_string(kb) + "K.FLM"),
                                 placeholder, error))
                return false;
        }
    }
    db << "</DataBase>\n";
    if (!writeFileAtomic(joinPath(dir, "JLinkDevices.xml"), db.str(), error) ||
        !writeFileAtomic(joinPath(dir, "ETC/JFlash/Flash.csv"), flashCsv, error) ||
        !writeFileAtomic(joinPath(dir, "ETC/JFlash/MCU.csv"), mcuCsv, error) ||
        !writeFileAtomic(joinPath(dir, "SimTarget.xml"), opts.target.toXml(), error))
        return false;
    if (!opts.libraryPath.empty() && !copyLibrary(opts.libraryPath, dir, error))
        return false;
    return true;
}

bool writeRegistryIni(const std::string &configHome, const std::string &installPath,
                      uint32_t version, std::string &error)
{
    std::string seg = joinPath(configHome, "SEGGER");
    if (!makeDirs(seg, error))
        return false;
    // The INI dialect of QSettings: plain text unless a character needs quoting.
    std::string value = installPath;
    bool plain = true;
    for (unsigned char c : installPath) {
        if (!(std::isalnum(c) || c == '/' || c == '_' || c == '-' || c == '.' || c == '+'))
            plain = false;
    }
    if (!plain) {
        value = "\"";
        for (char c : installPath) {
            if (c == '"' || c == '\\')
                value += '\\';
            value += c;
        }
        value += "\"";
    }
    std::string text =
        "[General]\nInstallPath=" + value + "\nCurrentVersion=" + std::to_string(version) + "\n";
    return writeFileAtomic(joinPath(seg, "J-Link.ini"), text, error);
}

} // namespace zsim
