// zelvo-simtool: prepares and inspects simulated J-Link installation folders. Every
// argument is checked before anything is written, so a wrong call never damages a folder.
#include "sim/InstallGen.h"
#include "sim/Probes.h"
#include "sim/SimSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace zsim;

namespace
{

const char *kUsage =
    "Usage: zelvo-simtool COMMAND DIR [ARGS] [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  create DIR [--chip NAME] [--uid HEX24] [--devices N] [--config-home CFG] [--lib FILE]\n"
    "        make a new simulated J-Link installation in DIR (which must be new or empty)\n"
    "  refresh DIR [--chip NAME] [--lib FILE]\n"
    "        create DIR when missing, otherwise copy the library in again (state is kept)\n"
    "  registry DIR --config-home CFG\n"
    "        write CFG/SEGGER/J-Link.ini naming DIR as the J-Link installation\n"
    "  attach DIR --chip NAME [--uid HEX24]   attach another chip model (or the board again)\n"
    "  detach DIR                             take the board off: no target until attach\n"
    "  factory-reset DIR                      erase the attached chip, option bytes at defaults\n"
    "  set-rdp DIR LEVEL                      set read protection 0, 1 or 2 (takes effect at "
    "reset)\n"
    "  dump DIR ADDR SIZE FILE                write chip memory (flash, options, EEPROM, MCC) to "
    "FILE\n"
    "  load DIR ADDR FILE                     put FILE's bytes into chip memory at ADDR\n"
    "  stats DIR [--clear]                    print (or clear) the call statistics, with\n"
    "                                         last_reset_type and last_speed_khz: the last\n"
    "                                         SetResetType=N and SetSpeed values received\n"
    "  fault DIR KNOB VALUE                   set a fault knob (counts take -1 for off):\n"
    "    read-fail-after N     memory reads fail once N bytes were read since the probe opened\n"
    "    drop-after N          the connection drops after N calls since the probe opened\n"
    "    connect-fails 0|1     Connect fails\n"
    "    flash-hangs ENTRY     the named entry of the connected device's flash algorithm never\n"
    "                          returns: 0 (off), Init, UnInit, EraseChip, EraseSector,\n"
    "                          ProgramPage, or any (or 1) for every entry. It applies to the\n"
    "                          library's own downloads and erases (they report a time-out) and\n"
    "                          to a core started at that entry with Go/GoEx, as a RAM runner\n"
    "                          does: the core keeps running, never reaches its return\n"
    "                          breakpoint, and stops only when halted or reset\n"
    "    program-fails-at N    the N-th ProgramPage call (from 1, counted from each probe open,\n"
    "                          through either path) fails: its first flash operation reports\n"
    "                          no end of operation, so the algorithm returns 1\n"
    "    unplugged 0|1         no probe is found\n"
    "    interfaces LIST       the interfaces the probe offers (e.g. SWD,JTAG)\n"
    "    timing 0|1            calls sleep for the simulated wire time and for the flash's\n"
    "                          own times: 20 ms per page erase, 40 us per half-word (or\n"
    "                          EEPROM byte) programmed, 80 ms per mass erase\n"
    "  fault DIR call-blocks FUNCTION SECONDS\n"
    "                          the library's exported FUNCTION (e.g. JLINK_DownloadFile)\n"
    "                          sleeps SECONDS (up to 3600, fractions allowed) before doing its\n"
    "                          work, holding the library's lock as a call in progress does;\n"
    "                          0 as FUNCTION or SECONDS switches it off\n"
    "  info DIR                               show the attached chip and settings\n"
    "  probes DIR                             list the probes with serial number and chip\n"
    "  add-probe DIR --serial N [--chip NAME] [--uid HEX24]\n"
    "        add a probe with its own chip and state (in DIR/probes/N/)\n"
    "  remove-probe DIR --serial N            remove an added probe with its chip's state\n"
    "\n"
    "attach, detach, factory-reset, set-rdp, dump, load, stats, fault and info act on the first\n"
    "probe, or with --serial N on that probe.\n"
    "\n"
    "A program that holds the probe open sees fault knobs and a clearing of the statistics\n"
    "at its next call; the chip commands (attach, factory-reset, set-rdp, load) act at the\n"
    "next probe open.\n"
    "\n"
    "HEX24 is the chip's 96-bit unique ID as 24 hex digits, most significant byte first, as\n"
    "the programmer and zelvo-cli show it: the first two digits are the byte at the highest\n"
    "address of the ID (UID address + 11), the last two the byte at the UID address.\n"
    "\n"
    "Chips: Zelvo32M0A, Zelvo32V103. Numbers may be decimal or 0x-prefixed hex.\n";

int usage(const std::string &msg)
{
    std::fprintf(stderr, "zelvo-simtool: %s\nRun \"zelvo-simtool help\" for the commands.\n",
                 msg.c_str());
    return 2;
}

int fail(const std::string &msg)
{
    std::fprintf(stderr, "zelvo-simtool: error: %s\n", msg.c_str());
    return 1;
}

std::string absolute(const std::string &p)
{
    if (!p.empty() && p[0] == '/')
        return p;
    char buf[4096];
    if (!getcwd(buf, sizeof buf))
        return p;
    return joinPath(buf, p);
}

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool clear = false;
};

bool parseArgs(int argc, char **argv, Args &a, std::string &error)
{
    static const std::vector<std::string> withValue = {"--chip",        "--uid", "--devices",
                                                       "--config-home", "--lib", "--serial"};
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--clear") {
            a.clear = true;
        } else if (s.rfind("--", 0) == 0) {
            bool known = false;
            for (const auto &w : withValue)
                known |= w == s;
            if (!known) {
                error = "unknown option " + s;
                return false;
            }
            if (i + 1 >= argc) {
                error = "option " + s + " needs a value";
                return false;
            }
            a.options[s] = argv[++i];
        } else {
            a.positional.push_back(s);
        }
    }
    return true;
}

// The SimTarget.xml of one probe of the installation dir; probeDir is dir for its first
// probe.
bool loadTarget(const std::string &dir, const std::string &probeDir, SimTarget &t,
                std::string &error)
{
    if (!isSimInstallation(dir)) {
        error = dir + " is not a simulated J-Link installation";
        return false;
    }
    return t.load(joinPath(probeDir, "SimTarget.xml"), error);
}

// The attached chip with its stored content (factory state when nothing is stored yet).
bool loadChip(const std::string &dir, const SimTarget &t, Chip &chip, std::string &error)
{
    NvContent nv;
    switch (loadState(stateFilePath(dir, t.chip), chip.profile(), nv, error)) {
    case StateLoad::Damaged:
        error += " (factory-reset rewrites it)";
        return false;
    case StateLoad::Loaded:
        chip.nv = nv;
        break;
    case StateLoad::Missing:
        break;
    }
    chip.nv.uid = t.uid;
    return true;
}

bool saveChip(const std::string &dir, const Chip &chip, std::string &error)
{
    return saveState(stateFilePath(dir, chip.profile().name), chip.profile(), chip.nv, error);
}

bool number(const std::string &s, unsigned long long max, unsigned long long &v)
{
    return parseNumber(s, v) && v <= max;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage("no command given");
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Args a;
    std::string err;
    if (!parseArgs(argc, argv, a, err))
        return usage(err);
    if (a.positional.empty())
        return usage("no installation folder given");
    const std::string dir = absolute(a.positional[0]);
    const auto &p = a.positional;
    auto opt = [&](const char *k) {
        auto it = a.options.find(k);
        return it == a.options.end() ? std::string() : it->second;
    };
    auto onlyOptions = [&](std::initializer_list<const char *> allowed) {
        for (const auto &o : a.options) {
            bool ok = false;
            for (const char *k : allowed)
                ok |= o.first == k;
            if (!ok)
                return o.first;
        }
        return std::string();
    };

    if (cmd == "create" || cmd == "refresh") {
        if (p.size() != 1)
            return usage(cmd + " takes one folder");
        std::string bad = onlyOptions({"--chip", "--uid", "--devices", "--config-home", "--lib"});
        if (!bad.empty())
            return usage("option " + bad + " does not apply to " + cmd);
        InstallOptions io;
        if (!opt("--chip").empty())
            io.target.chip = opt("--chip");
        if (!findChipProfile(io.target.chip))
            return usage("unknown chip " + io.target.chip);
        if (!opt("--uid").empty() && !parseUid(opt("--uid"), io.target.uid))
            return usage("the UID must be 24 hex digits");
        if (!opt("--devices").empty()) {
            unsigned long long n;
            if (!number(opt("--devices"), 100000, n) || n == 0)
                return usage("--devices takes a count from 1 to 100000");
            io.deviceCount = static_cast<int>(n);
        }
        io.libraryPath = opt("--lib").empty() ? std::string(ZSIM_DEFAULT_LIBRARY) : opt("--lib");
        if (!fileExists(io.libraryPath))
            return fail("the simulator library " + io.libraryPath + " does not exist");
        if (cmd == "refresh" && isSimInstallation(dir)) {
            if (!copyLibrary(io.libraryPath, dir, err))
                return fail(err);
            std::printf("Refreshed the library in %s\n", dir.c_str());
            return 0;
        }
        if (!createInstallation(dir, io, err))
            return fail(err);
        if (!opt("--config-home").empty() &&
            !writeRegistryIni(absolute(opt("--config-home")), dir, kSimDllVersion, err))
            return fail(err);
        std::printf("Created a simulated J-Link installation in %s with a %s attached\n",
                    dir.c_str(), io.target.chip.c_str());
        return 0;
    }

    if (cmd == "registry") {
        if (p.size() != 1 || opt("--config-home").empty())
            return usage("registry takes one folder and --config-home");
        if (!isSimInstallation(dir) && !isDirectory(dir))
            return fail(dir + " does not exist");
        if (!writeRegistryIni(absolute(opt("--config-home")), dir, kSimDllVersion, err))
            return fail(err);
        std::printf("Wrote %s/SEGGER/J-Link.ini\n", absolute(opt("--config-home")).c_str());
        return 0;
    }

    // The probe the command acts on: the first one unless --serial names another.
    unsigned long long serial = 0;
    if (!opt("--serial").empty() && (!number(opt("--serial"), 0x7FFFFFFF, serial) || serial == 0))
        return usage("--serial takes a serial number from 1 to 2147483647");
    std::string pdir = dir;
    if (serial != 0 && cmd != "add-probe" && cmd != "remove-probe") {
        if (!isSimInstallation(dir))
            return fail(dir + " is not a simulated J-Link installation");
        ProbeEntry pe;
        if (!findProbe(dir, static_cast<uint32_t>(serial), pe, err))
            return fail(err);
        pdir = pe.folder;
    }

    SimTarget t;
    auto needTarget = [&]() { return loadTarget(dir, pdir, t, err); };

    if (cmd == "probes") {
        if (p.size() != 1)
            return usage("probes takes one folder");
        if (!needTarget())
            return fail(err);
        std::vector<ProbeEntry> probes;
        if (!listProbes(dir, probes, err))
            return fail(err);
        for (const ProbeEntry &pe : probes) {
            SimTarget own;
            std::string chipName = own.load(joinPath(pe.folder, "SimTarget.xml"), err)
                                       ? own.chip
                                       : std::string("(damaged SimTarget.xml)");
            std::printf("%u %s%s%s\n", pe.serial, chipName.c_str(), pe.present ? "" : " unplugged",
                        probeInUse(pe.folder) ? " in-use" : "");
        }
        return 0;
    }

    if (cmd == "add-probe" || cmd == "remove-probe") {
        if (p.size() != 1 || serial == 0)
            return usage(cmd + " takes one folder and --serial");
        const bool add = cmd == "add-probe";
        std::string bad =
            onlyOptions(add ? std::initializer_list<const char *>{"--serial", "--chip", "--uid"}
                            : std::initializer_list<const char *>{"--serial"});
        if (!bad.empty())
            return usage("option " + bad + " does not apply to " + cmd);
        SimTarget probe;
        probe.chip = opt("--chip").empty() ? std::string("Zelvo32M0A") : opt("--chip");
        if (!findChipProfile(probe.chip))
            return usage("unknown chip " + probe.chip);
        if (!opt("--uid").empty() && !parseUid(opt("--uid"), probe.uid))
            return usage("the UID must be 24 hex digits");
        if (!needTarget())
            return fail(err);
        const uint32_t sn = static_cast<uint32_t>(serial);
        const std::string folder = addedProbeFolder(dir, sn);
        auto listed = std::find(t.addedProbes.begin(), t.addedProbes.end(), sn);
        if (add) {
            if (sn == t.serial || listed != t.addedProbes.end())
                return fail("the installation has a probe with serial number " +
                            std::to_string(sn) + " already");
            if (isDirectory(folder))
                return fail(folder + " exists; remove it first");
            if (opt("--uid").empty()) {
                // A chip instance of its own: the probe's serial number ends its unique ID.
                for (int i = 0; i < 4; ++i)
                    probe.uid[8 + i] = static_cast<uint8_t>(sn >> (24 - 8 * i));
            }
            probe.serial = sn;
            // The probe's files first, so a listed probe always has them.
            if (!makeDirs(joinPath(folder, "state"), err) ||
                !writeFileAtomic(joinPath(folder, "SimTarget.xml"), probe.toXml(), err))
                return fail(err);
            t.addedProbes.push_back(sn);
            if (!writeFileAtomic(joinPath(dir, "SimTarget.xml"), t.toXml(), err))
                return fail(err);
            std::printf("Added the probe %u with a %s attached\n", sn, probe.chip.c_str());
            return 0;
        }
        if (listed == t.addedProbes.end())
            return fail(sn == t.serial ? std::string("the first probe cannot be removed")
                                       : "the installation has no added probe with serial number " +
                                             std::to_string(sn));
        if (probeInUse(folder))
            return fail("the probe " + std::to_string(sn) + " is in use by another program");
        t.addedProbes.erase(listed);
        if (!writeFileAtomic(joinPath(dir, "SimTarget.xml"), t.toXml(), err))
            return fail(err);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec)
            return fail("the probe is removed, but " + folder +
                        " could not be deleted: " + ec.message());
        std::printf("Removed the probe %u\n", sn);
        return 0;
    }

    if (cmd == "attach") {
        if (p.size() != 1 || opt("--chip").empty())
            return usage("attach takes one folder and --chip");
        if (!findChipProfile(opt("--chip")))
            return usage("unknown chip " + opt("--chip"));
        std::array<uint8_t, 12> uid{};
        bool haveUid = !opt("--uid").empty();
        if (haveUid && !parseUid(opt("--uid"), uid))
            return usage("the UID must be 24 hex digits");
        if (!needTarget())
            return fail(err);
        t.chip = opt("--chip");
        t.chipAttached = true;
        if (haveUid)
            t.uid = uid;
        if (!writeFileAtomic(joinPath(pdir, "SimTarget.xml"), t.toXml(), err))
            return fail(err);
        std::printf("Attached a %s\n", t.chip.c_str());
        return 0;
    }

    if (cmd == "detach") {
        if (p.size() != 1)
            return usage("detach takes one folder");
        if (!needTarget())
            return fail(err);
        t.chipAttached = false;
        if (!writeFileAtomic(joinPath(pdir, "SimTarget.xml"), t.toXml(), err))
            return fail(err);
        std::printf("Detached the %s (the probe finds no target until attach)\n", t.chip.c_str());
        return 0;
    }

    if (cmd == "factory-reset") {
        if (p.size() != 1)
            return usage("factory-reset takes one folder");
        if (!needTarget())
            return fail(err);
        Chip chip(*findChipProfile(t.chip));
        chip.factoryReset();
        chip.nv.uid = t.uid;
        if (!saveChip(pdir, chip, err))
            return fail(err);
        std::printf("%s reset to factory state\n", t.chip.c_str());
        return 0;
    }

    if (cmd == "set-rdp") {
        unsigned long long level;
        if (p.size() != 2 || !number(p[1], 2, level))
            return usage("set-rdp takes a folder and a level 0, 1 or 2");
        if (!needTarget())
            return fail(err);
        Chip chip(*findChipProfile(t.chip));
        if (!loadChip(pdir, t, chip, err))
            return fail(err);
        chip.setRdpOptionByte(static_cast<int>(level));
        if (!saveChip(pdir, chip, err))
            return fail(err);
        std::printf("Read protection level %llu set (effective at the next reset)\n", level);
        return 0;
    }

    if (cmd == "dump" || cmd == "load") {
        unsigned long long addr, size = 0;
        if (cmd == "dump" && (p.size() != 4 || !number(p[1], 0xFFFFFFFF, addr) ||
                              !number(p[2], 0x1000000, size) || size == 0))
            return usage("dump takes a folder, an address, a size and a file");
        if (cmd == "load" && (p.size() != 3 || !number(p[1], 0xFFFFFFFF, addr)))
            return usage("load takes a folder, an address and a file");
        if (!needTarget())
            return fail(err);
        Chip chip(*findChipProfile(t.chip));
        if (!loadChip(pdir, t, chip, err))
            return fail(err);
        if (cmd == "dump") {
            std::string data(size, '\0');
            if (!chip.rawRead(static_cast<uint32_t>(addr), reinterpret_cast<uint8_t *>(&data[0]),
                              static_cast<uint32_t>(size)))
                return fail("the range lies outside one memory of the chip");
            if (!writeFileAtomic(absolute(p[3]), data, err))
                return fail(err);
            return 0;
        }
        std::string data;
        if (!readWholeFile(absolute(p[2]), data, err))
            return fail(err);
        if (data.empty() || data.size() > 0x1000000 ||
            !chip.rawWrite(static_cast<uint32_t>(addr),
                           reinterpret_cast<const uint8_t *>(data.data()),
                           static_cast<uint32_t>(data.size())))
            return fail("the file does not fit into one memory of the chip at that address");
        if (!saveChip(pdir, chip, err))
            return fail(err);
        return 0;
    }

    if (cmd == "stats") {
        if (p.size() != 1)
            return usage("stats takes one folder");
        if (!needTarget())
            return fail(err);
        const std::string path = statsFilePath(pdir);
        if (a.clear) {
            if (!writeFileAtomic(path, Stats().toText(), err))
                return fail(err);
            std::printf("Statistics cleared\n");
            return 0;
        }
        std::string text;
        Stats s;
        if (fileExists(path) && (!readWholeFile(path, text, err) || !s.fromText(text)))
            return fail("the statistics file " + path + " is damaged");
        std::fputs(s.toText().c_str(), stdout);
        return 0;
    }

    if (cmd == "fault" && p.size() == 4 && p[1] == "call-blocks") {
        const std::string &fn = p[2];
        char *end = nullptr;
        const double secs = std::strtod(p[3].c_str(), &end);
        if (p[3].empty() || !end || *end || !(secs >= 0 && secs <= kMaxBlockSeconds))
            return usage("call-blocks takes a function and a number of seconds from 0 to 3600");
        if (!needTarget())
            return fail(err);
        if (fn != "0" && secs > 0) {
            // Only a function the library exports can block.
            void *lib = dlopen(joinPath(dir, "libjlinkarm.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (!lib)
                return fail(std::string("cannot load the simulator library: ") + dlerror());
            const bool exported = dlsym(lib, fn.c_str()) != nullptr;
            dlclose(lib);
            if (!exported)
                return usage("the library exports no function " + fn);
            t.blockFunction = fn;
            t.blockSeconds = secs;
        } else {
            t.blockFunction.clear();
            t.blockSeconds = 0;
        }
        if (!writeFileAtomic(joinPath(pdir, "SimTarget.xml"), t.toXml(), err))
            return fail(err);
        return 0;
    }

    if (cmd == "fault") {
        if (p.size() != 3)
            return usage("fault takes a folder, a knob and a value");
        const std::string &knob = p[1], &value = p[2];
        unsigned long long n = 0;
        bool isFlag = number(value, 1, n);
        if (!needTarget())
            return fail(err);
        if (knob == "read-fail-after" || knob == "drop-after" || knob == "program-fails-at") {
            long long v = -1;
            if (value != "-1") {
                if (!number(value, 1ull << 40, n) || (knob == "program-fails-at" && n == 0))
                    return usage(knob + (knob == "program-fails-at"
                                             ? " takes a call number from 1 or -1"
                                             : " takes a count or -1"));
                v = static_cast<long long>(n);
            }
            (knob == "read-fail-after" ? t.readFailAfterBytes
             : knob == "drop-after"    ? t.dropAfterCalls
                                       : t.programFailsAt) = v;
        } else if (knob == "connect-fails" && isFlag) {
            t.connectFails = n != 0;
        } else if (knob == "flash-hangs") {
            if (!parseHangEntry(value, t.flashHangs))
                return usage("flash-hangs takes 0, any, Init, UnInit, EraseChip, EraseSector or "
                             "ProgramPage, not \"" +
                             value + "\"");
        } else if (knob == "unplugged" && isFlag) {
            t.probePresent = n == 0;
        } else if (knob == "timing" && isFlag) {
            t.timing = n != 0;
        } else if (knob == "interfaces") {
            SimTarget probe = t;
            std::string xml = "<SimTarget><Chip Model=\"" + t.chip + "\"/><Probe Interfaces=\"" +
                              value + "\"/></SimTarget>";
            std::string tmp = joinPath(pdir, "state/.interfaces-check.xml");
            if (!writeFileAtomic(tmp, xml, err))
                return fail(err);
            bool ok = probe.load(tmp, err);
            ::unlink(tmp.c_str());
            if (!ok)
                return usage(err);
            t.interfaces = probe.interfaces;
        } else {
            return usage("unknown fault knob or bad value: " + knob + " " + value);
        }
        if (!writeFileAtomic(joinPath(pdir, "SimTarget.xml"), t.toXml(), err))
            return fail(err);
        return 0;
    }

    if (cmd == "info") {
        if (p.size() != 1)
            return usage("info takes one folder");
        if (!needTarget())
            return fail(err);
        Chip chip(*findChipProfile(t.chip));
        if (!loadChip(pdir, t, chip, err))
            return fail(err);
        chip.systemReset();
        std::fputs(t.toXml().c_str(), stdout);
        std::printf("read protection level at next reset: %d\n", chip.rdpLevel());
        return 0;
    }

    return usage("unknown command " + cmd);
}
