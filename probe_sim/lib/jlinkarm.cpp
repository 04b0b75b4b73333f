// The J-Link library stand-in: the exported C functions the product's binding and RAM
// runner call, answering from an emulated chip that lives in the installation folder
// this library was loaded from. One mutex serialises every call; error texts go to the
// registered handler on the calling thread after the lock is released.
#include "algo/AlgoRunner.h"
#include "sim/InstallGen.h"
#include "sim/Probes.h"
#include "sim/SimSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#define JL_EXPORT extern "C" __attribute__((visibility("default")))

typedef uint32_t U32;
typedef void (*JLinkLogHandler)(const char *text);
typedef void (*JLinkFlashProgressHandler)(const char *action, const char *progress, int percent);

namespace
{

using namespace zsim;

constexpr int kErrNoCpu = -261;
constexpr int kErrProgram = -266;
constexpr int kErrVerify = -267;
constexpr int kErrOpenFile = -268;
constexpr int kErrWriteTarget = -270;
constexpr int kErrNoDevice = -273;
constexpr int kErrNotOpen = -258;

constexpr uint32_t kDhcsr = 0xE000EDF0, kDemcr = 0xE000EDFC;
constexpr uint64_t kSliceInstructions = 50000;
constexpr uint64_t kLoaderCallBound = 3000000;

class Session
{
public:
    std::mutex mutex;
    std::vector<std::string> pendingErrors;
    JLinkLogHandler errorHandler = nullptr;
    JLinkLogHandler logHandler = nullptr;
    JLinkFlashProgressHandler progressHandler = nullptr;

    ~Session() { saveAll(); }

    // A download's stage ("Erase", "Program", "Verify") and how far it is, done of total
    // units, for the registered handler. Called with the lock held: the handler must not call
    // back into the library.
    void progress(const char *action, uint64_t done, uint64_t total)
    {
        if (!progressHandler)
            return;
        int percent = total ? static_cast<int>(done * 100 / total) : 100;
        std::string text = std::to_string(done) + "/" + std::to_string(total);
        progressHandler(action, text.c_str(), percent);
    }

    void error(const std::string &text) { pendingErrors.push_back(text); }

    const std::string &folder()
    {
        if (folder_.empty()) {
            Dl_info info;
            if (dladdr(reinterpret_cast<void *>(&hex8), &info) && info.dli_fname) {
                std::string p = info.dli_fname;
                size_t s = p.find_last_of('/');
                folder_ = s == std::string::npos ? "." : p.substr(0, s);
            } else {
                folder_ = ".";
            }
        }
        return folder_;
    }

    void count(const char *fn)
    {
        ++stats.calls[fn];
        if (open && target.dropAfterCalls >= 0) {
            if (++callsSinceOpen > static_cast<uint64_t>(target.dropAfterCalls)) {
                if (connected || open)
                    error("Communication error: the connection to the probe was lost");
                connected = false;
                open = false;
                dropped = true;
            }
        }
    }

    // The folder of the selected probe's SimTarget.xml and state/.
    const std::string &probeFolder() { return probeFolder_.empty() ? folder() : probeFolder_; }

    // The folder of the probe the next open takes.
    std::string selectedProbeFolder()
    {
        if (selectedSerial == 0)
            return folder();
        ProbeEntry probe;
        std::string err;
        return findProbe(folder(), selectedSerial, probe, err) ? probe.folder : folder();
    }

    // The call-blocks knob: the named function sleeps before it does its work, holding the
    // library's lock as a real call in progress does. Before the probe is opened the
    // knob is read from SimTarget.xml, so Open itself can be made to block.
    void blockIfAsked(const char *fn)
    {
        SimTarget fresh;
        const SimTarget *t = &target;
        if (!open) {
            std::string err;
            if (!fresh.load(joinPath(selectedProbeFolder(), "SimTarget.xml"), err))
                return;
            t = &fresh;
        }
        if (t->blockSeconds <= 0 || !exportNameMatches(t->blockFunction, fn))
            return;
        stats.calls["sim.blocked_calls"]++;
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long long>(t->blockSeconds * 1e6)));
    }

    // ---- probe ----
    const char *openProbe()
    {
        if (open)
            return nullptr;
        std::string err;
        ProbeEntry probe;
        SimTarget t;
        if (!findProbe(folder(), selectedSerial, probe, err) ||
            !t.load(joinPath(probe.folder, "SimTarget.xml"), err)) {
            error(err);
            lastOpenError_ = err;
            return lastOpenError_.c_str();
        }
        if (!t.probePresent) {
            lastOpenError_ = "No J-Link found (the probe is unplugged)";
            error(lastOpenError_);
            return lastOpenError_.c_str();
        }
        if (!probeLock_.take(probe, err)) {
            lastOpenError_ = err;
            error(lastOpenError_);
            return lastOpenError_.c_str();
        }
        if (probe.folder != probeFolder()) {
            // Another probe: its own chip and statistics from now on.
            saveAll();
            dropCore();
            chip.reset();
            chipName_.clear();
            stats = Stats();
            statsLoaded_ = false;
            baseInstructions_ = doneInstructions_ = 0;
            probeFolder_ = probe.folder;
        }
        openSerial = probe.serial;
        target = t;
        targetStamp_ = FileStamp::of(joinPath(probeFolder(), "SimTarget.xml"));
        loader_.reset();
        // Every open sees the chip as stored, including changes the tool made meanwhile.
        saveAll();
        dropCore();
        chip.reset();
        chipName_.clear();
        loadStats();
        open = true;
        dropped = false;
        callsSinceOpen = 0;
        programPageCalls = 0;
        bytesReadThisOpen = 0;
        return nullptr;
    }

    void closeProbe()
    {
        saveAll();
        probeLock_.release();
        open = false;
        connected = false;
        inDownload = false;
    }

    bool requireOpen()
    {
        if (!open) {
            error(dropped ? "Communication error: the connection to the probe was lost"
                          : "The J-Link connection is not open");
            return false;
        }
        return true;
    }

    bool requireConnected()
    {
        if (!requireOpen())
            return false;
        if (!connected || !core) {
            error("No target connected");
            return false;
        }
        return true;
    }

    // ---- chip and core ----
    bool ensureChip()
    {
        if (chip && chipName_ == target.chip)
            return true;
        saveAll();
        dropCore();
        const ChipProfile *profile = findChipProfile(target.chip);
        if (!profile) {
            error("Unknown chip model " + target.chip);
            return false;
        }
        auto c = std::make_unique<Chip>(*profile);
        std::string err;
        NvContent nv;
        const std::string path = stateFilePath(probeFolder(), profile->name);
        switch (loadState(path, *profile, nv, err)) {
        case StateLoad::Damaged:
            // Never overwrite it: the user decides (the tool's factory-reset rewrites it).
            error(err + "; reset the chip with the simulator tool's factory-reset");
            stateDamaged_ = true;
            return false;
        case StateLoad::Loaded:
            c->nv = nv;
            c->nvDirty = false;
            break;
        case StateLoad::Missing:
            c->nv.uid = target.uid;
            c->nvDirty = true;
            break;
        }
        stateDamaged_ = false;
        // The unique ID belongs to the chip instance SimTarget.xml names.
        if (c->nv.uid != target.uid) {
            c->nv.uid = target.uid;
            c->nvDirty = true;
        }
        c->systemReset(); // power-on
        chip = std::move(c);
        chipName_ = profile->name;
        return true;
    }

    bool ensureCore(CoreKind kind)
    {
        if (core && core->kind() == kind)
            return true;
        dropCore();
        core = std::make_unique<EmuCore>(*chip, kind);
        if (!core->ok()) {
            error(core->initError());
            core.reset();
            return false;
        }
        core->resetFromVectors();
        halted = true;
        lockedUp = false;
        spinning = false;
        return true;
    }

    void saveAll()
    {
        if (chip && chip->nvDirty && !stateDamaged_) {
            std::string err;
            if (saveState(stateFilePath(probeFolder(), chip->profile().name), chip->profile(),
                          chip->nv, err))
                chip->nvDirty = false;
            else
                error(err);
        }
        if (statsLoaded_) {
            std::string err;
            stats.instructions = instructionsNow();
            makeDirs(joinPath(probeFolder(), "state"), err);
            writeFileAtomic(statsFilePath(probeFolder()), stats.toText(), err);
            statsStamp_ = FileStamp::of(statsFilePath(probeFolder()));
        }
    }

    // The tool may change the knobs of SimTarget.xml or clear the statistics while a
    // program holds the probe open. One stat() per file and call notices it, so the change
    // acts at once rather than at the next open.
    void noticeToolChanges()
    {
        if (!open)
            return; // the next open reads both files afresh
        const std::string targetPath = joinPath(probeFolder(), "SimTarget.xml");
        const FileStamp ts = FileStamp::of(targetPath);
        if (ts != targetStamp_) {
            targetStamp_ = ts;
            SimTarget t;
            std::string err;
            if (!t.load(targetPath, err)) {
                error(err);
            } else {
                // The attached chip and its identity stay those of the open.
                t.chip = target.chip;
                t.uid = target.uid;
                target = t;
                if (!target.probePresent) {
                    error("Communication error: the connection to the probe was lost");
                    connected = false;
                    open = false;
                    dropped = true;
                }
            }
        }
        const FileStamp ss = FileStamp::of(statsFilePath(probeFolder()));
        if (statsLoaded_ && ss != statsStamp_) {
            statsStamp_ = ss;
            std::string text, err;
            Stats fresh;
            if (!readWholeFile(statsFilePath(probeFolder()), text, err) || !fresh.fromText(text))
                fresh = Stats(); // removed, or cleared by hand
            stats = fresh;
            // instructionsNow() goes on from the file's figure; unsigned, so the difference
            // wraps and the sum comes out right even below the instructions already run.
            const uint64_t ranHere = doneInstructions_ + (core ? core->totalInstructions() : 0);
            baseInstructions_ = stats.instructions - ranHere;
        }
    }

    uint64_t instructionsNow() const
    {
        return baseInstructions_ + doneInstructions_ + (core ? core->totalInstructions() : 0);
    }

    void dropCore()
    {
        if (core)
            doneInstructions_ += core->totalInstructions();
        core.reset();
    }

    void loadStats()
    {
        if (statsLoaded_)
            return;
        std::string text, err;
        statsStamp_ = FileStamp::of(statsFilePath(probeFolder()));
        if (readWholeFile(statsFilePath(probeFolder()), text, err))
            stats.fromText(text);
        baseInstructions_ = stats.instructions;
        statsLoaded_ = true;
    }

    void afterCall()
    {
        settleFlash();
        if (chip && chip->nvDirty)
            saveAll();
    }

    // The timing model's sleep; one sleep never exceeds 2 s, so no call hangs on it.
    void pace(double secs)
    {
        if (target.timing && target.timingScale > 0) {
            double s = std::min(secs * target.timingScale, 2.0);
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(s * 1e6)));
        }
    }

    void wire(uint64_t bytes)
    {
        double khz = speedKhz == 0 ? 4000.0 : static_cast<double>(speedKhz);
        double secs = static_cast<double>(bytes) * 10.0 / (khz * 1000.0);
        stats.wireSeconds += secs;
        pace(secs);
    }

    // Accounts the flash's own erase and program time spent since the last look, at the
    // point where it was spent (after each algorithm call of a download, at the end of
    // every other call), so durations and progress follow the operations.
    void settleFlash()
    {
        if (!chip || chip->flashBusySeconds <= 0)
            return;
        const double secs = chip->flashBusySeconds;
        chip->flashBusySeconds = 0;
        stats.flashSeconds += secs;
        pace(secs);
    }

    bool selectedCoreKind(CoreKind &kind)
    {
        for (const CoreProfile &c : chip->profile().cores) {
            if (c.jlinkCore == device.core) {
                kind = c.kind;
                return true;
            }
        }
        return false;
    }

    uint32_t coreId()
    {
        for (const CoreProfile &c : chip->profile().cores) {
            if (core && c.kind == core->kind())
                return c.id;
        }
        return 0;
    }

    int connect()
    {
        if (!requireOpen())
            return kErrNotOpen;
        if (!deviceSelected) {
            error("No device selected");
            return kErrNoDevice;
        }
        if (target.connectFails) {
            error("Could not connect to the target (simulated failure)");
            return kErrNoCpu;
        }
        if (!target.chipAttached) {
            error("Could not connect to the target: no target found (nothing on the fixture)");
            return kErrNoCpu;
        }
        if (!ensureChip())
            return kErrNoCpu;
        CoreKind kind;
        if (!selectedCoreKind(kind)) {
            error("Could not find core in Coresight setup: device " + device.name + " (core " +
                  device.core + ") does not match the attached " + chip->profile().name);
            return kErrNoCpu;
        }
        if (chip->rdpLevel() == 2) {
            error("Could not connect to the target: the debug port is locked (read protection "
                  "level 2)");
            connected = false;
            return kErrNoCpu;
        }
        bool fresh = !core || core->kind() != kind;
        if (!ensureCore(kind))
            return kErrNoCpu;
        if (fresh) {
            halted = true; // the probe halts the core when it connects
        } else if (!halted) {
            halted = true;
        }
        spinning = false;
        connected = true;
        return 0;
    }

    // Lets a running core advance by one slice (or up to its GoEx bound).
    void advance()
    {
        if (!core || halted || lockedUp || resetHeld || spinning)
            return;
        uint64_t n = kSliceInstructions;
        if (runBudget > 0)
            n = std::min<uint64_t>(n, runBudget);
        EmuCore::RunResult r = core->run(n, stepOverPending);
        stepOverPending = false;
        if (runBudget > 0) {
            runBudget -= std::min<uint64_t>(runBudget, r.executed);
            if (runBudget == 0 && r.why == EmuCore::Stop::Bound) {
                halted = true;
                return;
            }
        }
        if (r.why == EmuCore::Stop::Breakpoint || r.why == EmuCore::Stop::BreakInstruction)
            halted = true;
        else if (r.why == EmuCore::Stop::Fault)
            lockedUp = true; // stays "running" until halted or reset
    }

    void go(uint64_t budget, bool stepOver)
    {
        if (!core)
            return;
        halted = false;
        lockedUp = false;
        spinning = false;
        runBudget = budget;
        stepOverPending = stepOver;
        // A RAM runner calls the flash algorithm by starting the core at an entry; the
        // algorithm knobs apply to such calls as to the library's own.
        if (!target.flashHangs.empty() || target.programFailsAt > 0) {
            const char *entry = algorithmEntryAt(core->pc() & ~1u);
            if (entry)
                spinning = enterAlgorithm(entry);
        }
    }

    bool ramHolds(uint32_t addr, const uint8_t *data, size_t n)
    {
        if (n == 0 || !chip->isRam(addr, static_cast<uint32_t>(n)))
            return false;
        std::vector<uint8_t> b(n);
        return chip->read(addr, b.data(), static_cast<uint32_t>(n), Master::Core) ==
                   BusResult::Ok &&
               std::equal(b.begin(), b.end(), data);
    }

    // The entry of the connected device's flash algorithm that starts at pc, judged by the
    // code there and the image's start in front of it (the image may lie anywhere in RAM).
    const char *algorithmEntryAt(uint32_t pc)
    {
        if (!device.hasBank || device.loader.empty())
            return nullptr;
        std::string err;
        const AlgoImage *loader = cachedLoader(err);
        if (!loader)
            return nullptr;
        const AlgoImage &img = *loader;
        const std::vector<uint8_t> &seg = img.segment();
        for (const char *name : kHangEntries) {
            if (!img.hasFunction(name))
                continue;
            const uint32_t fn = img.function(name) & (img.isArm() ? ~1u : ~0u);
            const uint32_t off = fn - img.segmentAddr();
            if (fn < img.segmentAddr() || off >= seg.size() || off > pc)
                continue;
            const size_t head = std::min<size_t>(16, seg.size());
            const size_t body = std::min<size_t>(16, seg.size() - off);
            if (ramHolds(pc - off, seg.data(), head) && ramHolds(pc, seg.data() + off, body))
                return name;
        }
        return nullptr;
    }

    // Counts a call into an algorithm entry and applies the knobs to it; true when the call
    // is to hang.
    bool enterAlgorithm(const std::string &entry)
    {
        if (entry == "ProgramPage" && ++programPageCalls == target.programFailsAt) {
            // Its first flash operation reports no end of operation, so the call fails.
            chip->faultDropEopAt = static_cast<long>(chip->operations);
            stats.calls["sim.program_failures"]++;
        }
        const bool hang = target.flashHangs == "any" || target.flashHangs == entry;
        if (hang)
            stats.calls["sim.algorithm_hangs"]++;
        return hang;
    }

    // One call of the library's own flash download into the loader, with the knobs applied.
    AlgoRunner::Call loaderCall(AlgoRunner &run, const char *entry, uint32_t a0 = 0,
                                uint32_t a1 = 0, uint32_t a2 = 0)
    {
        if (enterAlgorithm(entry)) {
            AlgoRunner::Call c;
            c.error = std::string("Timeout: ") + entry + "() did not return (simulated hang)";
            return c;
        }
        AlgoRunner::Call c = run.call(entry, a0, a1, a2, kLoaderCallBound);
        settleFlash();
        return c;
    }

    bool resetCore(bool halt)
    {
        chip->systemReset();
        core->resetFromVectors();
        lockedUp = false;
        spinning = false;
        runBudget = 0;
        if (chip->rdpLevel() == 2) {
            error("The target locked its debug port at reset (read protection level 2)");
            connected = false;
            return false;
        }
        halted = halt || (demcr & 1u);
        return true;
    }

    // ---- memory ----
    bool debugRegRead(uint32_t addr, uint32_t &v)
    {
        if (!core || !core->isArm())
            return false;
        if (addr == kDhcsr) {
            v = (dhcsr & 0xFu) | (1u << 16);
            if (halted)
                v |= (1u << 17) | 2u;
            if (lockedUp)
                v |= 1u << 19;
            return true;
        }
        if (addr == kDemcr) {
            v = demcr;
            return true;
        }
        return false;
    }

    bool debugRegWrite(uint32_t addr, uint32_t v)
    {
        if (!core || !core->isArm())
            return false;
        if (addr == kDhcsr) {
            if ((v >> 16) != 0xA05F)
                return true; // writes without the key are ignored
            dhcsr = v & 0xFu;
            if (v & 2u) {
                advance();
                halted = true;
                lockedUp = false;
                spinning = false;
            } else if (halted && (v & 1u)) {
                go(0, true);
            }
            return true;
        }
        if (addr == kDemcr) {
            demcr = v;
            return true;
        }
        return false;
    }

    int readMem(uint32_t addr, uint32_t count, uint8_t *buf)
    {
        if (!requireConnected())
            return -1;
        advance();
        if (target.readFailAfterBytes >= 0 &&
            bytesReadThisOpen + count > static_cast<uint64_t>(target.readFailAfterBytes)) {
            error("Failed to read memory at " + hex8(addr) + " (simulated read failure)");
            return -1;
        }
        if (count == 4 || count == 0) {
            uint32_t v;
            if (count == 4 && debugRegRead(addr, v)) {
                std::memcpy(buf, &v, 4);
                return 0;
            }
        }
        BusResult r = chip->read(addr, buf, count, Master::Debugger);
        if (r != BusResult::Ok) {
            // Find the first byte that fails, for a precise message.
            uint32_t bad = addr;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t b;
                r = chip->read(addr + i, &b, 1, Master::Debugger);
                if (r != BusResult::Ok) {
                    bad = addr + i;
                    break;
                }
            }
            if (r == BusResult::Protected)
                error("Failed to read memory at " + hex8(bad) + ": the chip is read protected");
            else
                error("Failed to read memory at " + hex8(bad) + ": no memory there");
            return -1;
        }
        bytesReadThisOpen += count;
        stats.bytesRead += count;
        wire(count);
        return 0;
    }

    bool inBank(uint32_t addr, uint32_t n) const
    {
        return device.hasBank && addr >= device.baseAddr && n <= device.maxSize &&
               addr - device.baseAddr <= device.maxSize - n;
    }

    int writeMem(uint32_t addr, uint32_t count, const uint8_t *data)
    {
        if (!requireConnected())
            return -1;
        advance();
        if (inDownload && inBank(addr, count)) {
            collect(addr, count, data);
            stats.bytesWritten += count;
            return static_cast<int>(count);
        }
        if (count == 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            if (debugRegWrite(addr, v))
                return 4;
        }
        // Split into accesses the bus model takes: words for registers, half-words for
        // flash in programming mode, one run for RAM.
        uint32_t i = 0;
        while (i < count) {
            uint32_t a = addr + i;
            uint32_t n;
            if (chip->isRam(a, 1)) {
                n = 1;
                while (i + n < count && chip->isRam(a + n, 1))
                    ++n;
            } else if (chip->isPeripheral(a)) {
                n = ((a & 3u) == 0 && count - i >= 4) ? 4 : 1;
            } else {
                n = ((a & 1u) == 0 && count - i >= 2) ? 2 : 1;
            }
            if (chip->write(a, data + i, n, Master::Debugger) != BusResult::Ok) {
                error("Failed to write memory at " + hex8(a) +
                      (chip->isMainFlash(a, 1) ? ": flash is written through a download" : ""));
                return -1;
            }
            i += n;
        }
        stats.bytesWritten += count;
        wire(count);
        return static_cast<int>(count);
    }

    // ---- download ----
    void beginDownload()
    {
        inDownload = true;
        dlData.assign(device.hasBank ? device.maxSize : 0, 0xFF);
        dlMask.assign(dlData.size(), false);
        dlAny = false;
    }

    void collect(uint32_t addr, uint32_t count, const uint8_t *data)
    {
        if (dlData.size() != device.maxSize) {
            dlData.assign(device.maxSize, 0xFF);
            dlMask.assign(device.maxSize, false);
        }
        uint32_t off = addr - device.baseAddr;
        std::memcpy(dlData.data() + off, data, count);
        std::fill(dlMask.begin() + off, dlMask.begin() + off + count, true);
        dlAny = true;
    }

    // The selected device's loader, read once per device selection or probe open; a file
    // that fails to read is tried again next time.
    const AlgoImage *cachedLoader(std::string &err)
    {
        if (!loader_) {
            auto img = std::make_unique<AlgoImage>();
            if (!img->load(joinPath(folder(), device.loader), err))
                return nullptr;
            loader_ = std::move(img);
        }
        return loader_.get();
    }

    const AlgoImage *loadLoader()
    {
        if (device.loader.empty()) {
            error("Device " + device.name + " has no flash loader");
            return nullptr;
        }
        std::string err;
        const AlgoImage *img = cachedLoader(err);
        if (!img)
            error(err);
        return img;
    }

    // Runs one loader session: Init, the work, UnInit. Work returns 0 or an error code.
    template <typename Work> int withLoader(uint32_t fnc, Work work)
    {
        const AlgoImage *loader = loadLoader();
        if (!loader)
            return kErrProgram;
        const AlgoImage &img = *loader;
        chip->systemReset();
        halted = true;
        lockedUp = false;
        uint32_t ramAddr = device.workRamAddr ? device.workRamAddr : chip->profile().ramBase;
        uint32_t ramSize = device.workRamSize ? device.workRamSize : chip->profile().ramSize;
        AlgoRunner runner(*core, *chip, img, ramAddr, ramSize);
        std::string err;
        if (!runner.load(err)) {
            error("Failed to load the flash loader: " + err);
            return kErrProgram;
        }
        int rc = 0;
        AlgoRunner::Call c = loaderCall(runner, "Init", device.baseAddr, 0, fnc);
        if (!c.ok || c.result != 0) {
            error("Flash loader Init() failed: " + (c.ok ? hex8(c.result) : c.error));
            rc = kErrProgram;
        } else {
            rc = work(runner, img);
            AlgoRunner::Call u = loaderCall(runner, "UnInit", fnc);
            if (!u.ok && rc == 0) {
                error("Flash loader UnInit(): " + u.error);
                rc = kErrProgram;
            }
        }
        chip->fr.busyReads = 0;
        return rc;
    }

    static bool callOk(AlgoRunner::Call c, Session &s, const std::string &what)
    {
        if (!c.ok) {
            s.error("Flash loader " + what + ": " + c.error);
            return false;
        }
        if (c.result != 0) {
            s.error("Flash loader " + what + " failed, result " + std::to_string(c.result));
            return false;
        }
        return true;
    }

    bool bankProtected()
    {
        const ChipProfile &s = chip->profile();
        auto overlaps = [&](uint32_t b, uint32_t n) {
            return n && device.baseAddr < b + n && b < device.baseAddr + device.maxSize;
        };
        return chip->rdpLevel() >= 1 &&
               (overlaps(s.flashBase, s.flashSize) || overlaps(s.eepromBase, s.eepromSize));
    }

    int programCollected()
    {
        if (!dlAny)
            return 0;
        dlAny = false;
        if (bankProtected()) {
            error("Flash download failed: the chip is read protected");
            return kErrProgram;
        }
        const AlgoImage *loader = loadLoader();
        if (!loader)
            return kErrProgram;
        const AlgoImage &probe = *loader;
        struct Sector {
            uint32_t addr, size;
            bool program;
        };
        std::vector<Sector> touched;
        for (auto [addr, size] : probe.sectorList()) {
            if (addr < device.baseAddr || addr - device.baseAddr >= dlMask.size())
                continue;
            uint32_t off = addr - device.baseAddr;
            uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(dlMask.size()) - off);
            bool any = false;
            for (uint32_t i = 0; i < n && !any; ++i)
                any = dlMask[off + i];
            if (!any)
                continue;
            // Bytes not written keep the sector's present content.
            std::vector<uint8_t> cur(n);
            chip->rawRead(addr, cur.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                if (!dlMask[off + i])
                    dlData[off + i] = cur[i];
            }
            bool same = std::equal(cur.begin(), cur.end(), dlData.begin() + off);
            touched.push_back({addr, n, compareMode == 0 || !same});
            if (compareMode != 0)
                stats.calls[same ? "sim.sectors_skipped" : "sim.sectors_differing"]++;
        }
        std::fill(dlMask.begin(), dlMask.end(), false);
        bool anyProgram = false;
        for (const Sector &s : touched)
            anyProgram |= s.program;
        if (anyProgram) {
            uint64_t eraseTotal = 0, programTotal = 0;
            for (const Sector &s : touched) {
                if (s.program) {
                    ++eraseTotal;
                    programTotal += s.size;
                }
            }
            int rc = withLoader(2, [&](AlgoRunner &run, const AlgoImage &img) {
                if (eraseAllBanks) {
                    progress("Erase", 0, 1);
                    if (!callOk(loaderCall(run, "EraseChip"), *this, "EraseChip()"))
                        return kErrProgram;
                    progress("Erase", 1, 1);
                }
                const uint32_t page = std::max<uint32_t>(1, img.device().szPage);
                // Every sector is erased before the first is programmed, as the vendor's
                // loader does, so that the stages follow each other.
                uint64_t erased = 0;
                for (const Sector &s : touched) {
                    if (!s.program || eraseAllBanks)
                        continue;
                    progress("Erase", erased, eraseTotal);
                    if (!callOk(loaderCall(run, "EraseSector", s.addr), *this,
                                "EraseSector(" + hex8(s.addr) + ")"))
                        return kErrProgram;
                    ++erased;
                }
                if (!eraseAllBanks)
                    progress("Erase", erased, eraseTotal);
                uint64_t programmed = 0;
                for (const Sector &s : touched) {
                    if (!s.program)
                        continue;
                    uint32_t chunkMax = std::max<uint32_t>(page, run.bufferSize() / page * page);
                    for (uint32_t done = 0; done < s.size;) {
                        uint32_t n = std::min(chunkMax, s.size - done);
                        const uint8_t *src = dlData.data() + (s.addr - device.baseAddr) + done;
                        if (!run.writeBuffer(src, n)) {
                            error("Failed to write the flash loader's buffer");
                            return kErrProgram;
                        }
                        if (!callOk(
                                loaderCall(run, "ProgramPage", s.addr + done, n, run.bufferAddr()),
                                *this, "ProgramPage(" + hex8(s.addr + done) + ")"))
                            return kErrProgram;
                        stats.calls["sim.pages_programmed"]++;
                        done += n;
                        programmed += n;
                        progress("Program", programmed, programTotal);
                    }
                }
                return 0;
            });
            if (rc < 0)
                return rc;
        }
        // Verify: modes 1-3 and 7 the programmed sectors, 4-6 and 8 all sectors written.
        if (verifyMode != 0) {
            bool all = verifyMode >= 4 && verifyMode != 7;
            uint64_t verifyTotal = 0, verified = 0;
            for (const Sector &s : touched) {
                if (all || s.program)
                    verifyTotal += s.size;
            }
            if (verifyTotal)
                progress("Verify", 0, verifyTotal);
            for (const Sector &s : touched) {
                if (!all && !s.program)
                    continue;
                std::vector<uint8_t> cur(s.size);
                chip->rawRead(s.addr, cur.data(), s.size);
                const uint8_t *want = dlData.data() + (s.addr - device.baseAddr);
                for (uint32_t i = 0; i < s.size; ++i) {
                    if (cur[i] != want[i]) {
                        error("Verification of flash failed at " + hex8(s.addr + i));
                        return kErrVerify;
                    }
                }
                stats.calls["sim.sectors_verified"]++;
                verified += s.size;
                progress("Verify", verified, verifyTotal);
            }
        }
        return 0;
    }

    int eraseChip()
    {
        if (!requireConnected())
            return -1;
        if (!device.hasBank) {
            error("Device " + device.name + " has no flash bank");
            return kErrProgram;
        }
        int rc = withLoader(1, [&](AlgoRunner &run, const AlgoImage &) {
            return callOk(loaderCall(run, "EraseChip"), *this, "EraseChip()") ? 0 : kErrProgram;
        });
        return rc;
    }

    int downloadFile(const char *path, uint32_t addr)
    {
        if (!requireConnected())
            return -1;
        std::string data, err;
        if (!path || !readWholeFile(path, data, err)) {
            error(path ? err : std::string("No file name given"));
            return kErrOpenFile;
        }
        if (data.empty())
            return 0;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(data.data());
        uint32_t n = static_cast<uint32_t>(data.size());
        if (data.size() > 0xFFFFFFFFu || !inBank(addr, n)) {
            // RAM targets take the data directly.
            if (chip->isRam(addr, n) && writeMem(addr, n, p) == static_cast<int>(n))
                return 0;
            error("The file " + std::string(path) + " (" + std::to_string(data.size()) +
                  " bytes at " + hex8(addr) + ") lies outside the flash of device " + device.name);
            return kErrWriteTarget;
        }
        bool wasOpen = inDownload;
        if (!wasOpen)
            beginDownload();
        collect(addr, n, p);
        stats.bytesWritten += n;
        wire(n);
        int rc = programCollected();
        inDownload = wasOpen;
        return rc < 0 ? rc : 0;
    }

    // ---- commands ----
    int execCommand(const std::string &cmdIn, std::string &answer)
    {
        std::string cmd = cmdIn;
        while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\n' || cmd.back() == '\r'))
            cmd.pop_back();
        size_t eq = cmd.find('=');
        std::string key = cmd.substr(0, eq),
                    value = eq == std::string::npos ? "" : cmd.substr(eq + 1);
        auto trim = [](std::string &s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
        };
        trim(key);
        trim(value);
        std::string lkey = key;
        for (auto &c : lkey)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto number = [&](long lo, long hi, long &out) {
            unsigned long long v;
            if (!parseNumber(value, v) || static_cast<long long>(v) < lo ||
                static_cast<long long>(v) > hi) {
                answer = "Invalid value \"" + value + "\" for " + key;
                error(answer);
                return false;
            }
            out = static_cast<long>(v);
            return true;
        };
        long n = 0;
        if (lkey == "device") {
            DeviceEntry e;
            std::string err;
            switch (findDevice(joinPath(folder(), "JLinkDevices.xml"), value, e, err)) {
            case DbLookup::Found:
                device = e;
                loader_.reset();
                deviceSelected = true;
                connected = false;
                return 0;
            case DbLookup::NotFound:
                deviceSelected = false;
                answer = "Unknown device \"" + value + "\"";
                error("Unknown device \"" + value + "\"");
                return -1;
            case DbLookup::Damaged:
                deviceSelected = false;
                answer = err;
                error(err);
                return -1;
            }
        }
        if (lkey == "setresettype") {
            if (!number(0, 255, n))
                return -1;
            resetType = static_cast<int>(n);
            stats.lastResetType = n;
            return 0;
        }
        if (lkey == "scriptfile") {
            if (!fileExists(value)) {
                answer = "Script file " + value + " not found";
                error(answer);
                return -1;
            }
            scriptFile = value;
            return 0;
        }
        if (lkey == "setcomparemode") {
            if (!number(0, 3, n))
                return -1;
            compareMode = static_cast<int>(n);
            return 0;
        }
        if (lkey == "setverifydownload") {
            if (!number(0, 8, n))
                return -1;
            verifyMode = static_cast<int>(n);
            return 0;
        }
        if (lkey == "enableeraseallflashbanks" && eq == std::string::npos) {
            eraseAllBanks = true;
            return 0;
        }
        if (lkey == "setresetpulselen") {
            if (!number(0, 100000, n))
                return -1;
            resetPulseMs = static_cast<int>(n);
            return 0;
        }
        answer = "Unknown command \"" + cmdIn + "\"";
        error(answer);
        return -1;
    }

    // ---- state ----
    SimTarget target;
    Stats stats;
    bool open = false, connected = false, dropped = false;
    uint32_t selectedSerial = 0; // 0: the installation's first probe
    uint32_t openSerial = 0;
    uint64_t callsSinceOpen = 0, bytesReadThisOpen = 0;
    long long programPageCalls = 0; // since the probe was opened
    uint32_t selectedTif = 1;
    uint32_t speedKhz = 4000;
    bool deviceSelected = false;
    DeviceEntry device;
    int resetType = 0, compareMode = 1, verifyMode = 1, resetPulseMs = 0;
    bool eraseAllBanks = false;
    std::string scriptFile;
    std::unique_ptr<Chip> chip;
    std::unique_ptr<EmuCore> core;
    bool halted = true, lockedUp = false, resetHeld = false, stepOverPending = false;
    bool spinning = false; // started at a hanging algorithm entry: runs, never returns
    uint64_t runBudget = 0;
    uint32_t dhcsr = 0, demcr = 0;
    std::map<int, uint32_t> breakpoints;
    int nextBp = 1;
    bool inDownload = false, dlAny = false;
    std::vector<uint8_t> dlData;
    std::vector<bool> dlMask;

private:
    std::string folder_;
    std::string chipName_;
    std::unique_ptr<AlgoImage> loader_; // of the selected device; see cachedLoader()
    std::string lastOpenError_;
    std::string probeFolder_;
    ProbeLock probeLock_;
    bool stateDamaged_ = false;
    bool statsLoaded_ = false;
    FileStamp targetStamp_, statsStamp_; // as last read or written by this library
    uint64_t baseInstructions_ = 0;
    uint64_t doneInstructions_ = 0;
};

Session &session()
{
    static Session s;
    return s;
}

// Holds the lock for one exported call and hands the collected error texts to the
// handler once the lock is released.
class Call
{
public:
    explicit Call(const char *fn)
        : t0_(std::chrono::steady_clock::now()), s_(session()), lock_(s_.mutex)
    {
        s_.noticeToolChanges();
        s_.count(fn);
        s_.blockIfAsked(fn);
    }
    ~Call()
    {
        s_.afterCall();
        // From entry (the wait for the lock included) to the release of the lock; the
        // error handler runs after it, in the caller's code.
        s_.stats.librarySeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        std::vector<std::string> errs;
        errs.swap(s_.pendingErrors);
        JLinkLogHandler h = s_.errorHandler;
        lock_.unlock();
        if (h) {
            for (const auto &e : errs)
                h(e.c_str());
        }
    }
    Session *operator->() { return &s_; }

private:
    std::chrono::steady_clock::time_point t0_;
    Session &s_;
    std::unique_lock<std::mutex> lock_;
};

} // namespace

JL_EXPORT const char *JLINKARM_Open(void)
{
    Call c("Open");
    return c->openProbe();
}

JL_EXPORT void JLINKARM_Close(void)
{
    Call c("Close");
    c->closeProbe();
}

JL_EXPORT char JLINKARM_IsOpen(void)
{
    Call c("IsOpen");
    return c->open ? 1 : 0;
}

JL_EXPORT char JLINKARM_IsConnected(void)
{
    Call c("IsConnected");
    return c->open && c->connected ? 1 : 0;
}

JL_EXPORT void JLINKARM_SetErrorOutHandler(JLinkLogHandler handler)
{
    Call c("SetErrorOutHandler");
    c->errorHandler = handler;
}

// The handler of download progress; null switches the reports off.
JL_EXPORT void JLINK_SetFlashProgProgressCallback(JLinkFlashProgressHandler handler)
{
    Call c("SetFlashProgProgressCallback");
    c->progressHandler = handler;
}

JL_EXPORT void JLINKARM_EnableLogCom(JLinkLogHandler handler)
{
    Call c("EnableLogCom");
    c->logHandler = handler;
}

JL_EXPORT void JLINKARM_SetLogFile(const char *)
{
    Call c("SetLogFile");
}

JL_EXPORT U32 JLINKARM_GetEmuCaps(void)
{
    Call c("GetEmuCaps");
    return 0xB9FF7BBFu;
}

JL_EXPORT U32 JLINKARM_GetDLLVersion(void)
{
    Call c("GetDLLVersion");
    return zsim::kSimDllVersion;
}

JL_EXPORT void JLINKARM_TIF_GetAvailable(U32 *mask)
{
    Call c("TIF_GetAvailable");
    if (mask)
        *mask = c->open ? c->target.interfaces : 0;
}

JL_EXPORT int JLINKARM_TIF_Select(int tif)
{
    Call c("TIF_Select");
    if (!c->requireOpen())
        return -1;
    if (tif < 0 || tif > 31 || !(c->target.interfaces & (1u << tif))) {
        c->error("Interface " + std::to_string(tif) + " is not supported by this probe");
        return -1;
    }
    c->selectedTif = static_cast<uint32_t>(tif);
    return 0;
}

JL_EXPORT int JLINKARM_ExecCommand(const char *cmd, char *answer, int size)
{
    Call c("ExecCommand");
    std::string ans;
    int rc = cmd ? c->execCommand(cmd, ans) : -1;
    if (answer && size > 0) {
        size_t n = std::min(ans.size(), static_cast<size_t>(size - 1));
        std::memcpy(answer, ans.data(), n);
        answer[n] = 0;
    }
    return rc;
}

JL_EXPORT void JLINKARM_SetSpeed(U32 khz)
{
    Call c("SetSpeed");
    c->speedKhz = khz;
    c->stats.lastSpeedKhz = khz;
}

JL_EXPORT int JLINKARM_Connect(void)
{
    Call c("Connect");
    return c->connect();
}

JL_EXPORT U32 JLINKARM_GetId(void)
{
    Call c("GetId");
    if (!c->open || !c->connected)
        return 0;
    return c->coreId();
}

JL_EXPORT char JLINKARM_IsHalted(void)
{
    Call c("IsHalted");
    if (!c->requireConnected())
        return -1;
    c->advance();
    return c->halted ? 1 : 0;
}

JL_EXPORT char JLINKARM_Halt(void)
{
    Call c("Halt");
    if (!c->requireConnected())
        return 1;
    c->advance();
    c->halted = true;
    c->lockedUp = false;
    c->spinning = false;
    return 0;
}

JL_EXPORT void JLINKARM_Go(void)
{
    Call c("Go");
    if (c->requireConnected())
        c->go(0, true);
}

JL_EXPORT void JLINKARM_GoEx(U32 maxEmulInsts, U32 flags)
{
    Call c("GoEx");
    if (!c->requireConnected())
        return;
    uint64_t budget = (maxEmulInsts == 0xFFFFFFFFu || maxEmulInsts == 0) ? 0 : maxEmulInsts;
    c->go(budget, (flags & 1u) != 0);
}

JL_EXPORT int JLINKARM_Reset(void)
{
    Call c("Reset");
    if (!c->requireConnected())
        return -1;
    return c->resetCore(true) ? 0 : -1;
}

JL_EXPORT void JLINKARM_ResetNoHalt(void)
{
    Call c("ResetNoHalt");
    if (c->requireConnected())
        c->resetCore(false);
}

JL_EXPORT void JLINKARM_ClrRESET(void)
{
    Call c("ClrRESET");
    if (c->chip && c->core) {
        c->resetHeld = true;
        c->spinning = false;
        c->chip->systemReset();
        c->core->resetFromVectors();
    }
}

JL_EXPORT void JLINKARM_SetRESET(void)
{
    Call c("SetRESET");
    if (c->resetHeld && c->chip && c->core) {
        c->resetHeld = false;
        c->halted = (c->demcr & 1u) != 0;
    }
}

JL_EXPORT void JLINKARM_ClrTRST(void)
{
    Call c("ClrTRST");
}

JL_EXPORT void JLINKARM_SetTRST(void)
{
    Call c("SetTRST");
}

JL_EXPORT void JLINKARM_ResetTRST(void)
{
    Call c("ResetTRST");
}

JL_EXPORT U32 JLINKARM_ReadReg(U32 index)
{
    Call c("ReadReg");
    if (!c->requireConnected())
        return 0;
    c->advance();
    if (!c->halted) {
        c->error("Cannot read register: the CPU is not halted");
        return 0;
    }
    uint32_t v = 0;
    if (!c->core->readReg(index, v))
        c->error("Cannot read register " + std::to_string(index));
    return v;
}

JL_EXPORT char JLINKARM_WriteReg(U32 index, U32 value)
{
    Call c("WriteReg");
    if (!c->requireConnected())
        return 1;
    c->advance();
    if (!c->halted) {
        c->error("Cannot write register: the CPU is not halted");
        return 1;
    }
    if (!c->core->writeReg(index, value)) {
        c->error("Cannot write register " + std::to_string(index));
        return 1;
    }
    return 0;
}

JL_EXPORT int JLINKARM_SetBPEx(U32 addr, U32 type)
{
    Call c("SetBPEx");
    (void)type;
    if (!c->requireConnected())
        return 0;
    if (c->breakpoints.size() >= 8) {
        c->error("No more breakpoints available");
        return 0;
    }
    int h = c->nextBp++;
    c->breakpoints[h] = addr & ~1u;
    c->core->addBreakpoint(addr);
    return h;
}

JL_EXPORT int JLINKARM_ClrBPEx(int handle)
{
    Call c("ClrBPEx");
    auto it = c->breakpoints.find(handle);
    if (it == c->breakpoints.end()) {
        c->error("Unknown breakpoint handle " + std::to_string(handle));
        return 1;
    }
    uint32_t addr = it->second;
    c->breakpoints.erase(it);
    bool still = false;
    for (const auto &b : c->breakpoints)
        still |= b.second == addr;
    if (!still && c->core)
        c->core->removeBreakpoint(addr);
    return 0;
}

JL_EXPORT int JLINKARM_ReadMem(U32 addr, U32 count, void *buf)
{
    Call c("ReadMem");
    if (!buf && count)
        return -1;
    return c->readMem(addr, count, static_cast<uint8_t *>(buf));
}

JL_EXPORT int JLINKARM_WriteMem(U32 addr, U32 count, const void *data)
{
    Call c("WriteMem");
    if (!data && count)
        return -1;
    return c->writeMem(addr, count, static_cast<const uint8_t *>(data));
}

JL_EXPORT int JLINKARM_WriteU32(U32 addr, U32 value)
{
    Call c("WriteU32");
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return c->writeMem(addr, 4, b) == 4 ? 0 : -1;
}

JL_EXPORT void JLINKARM_BeginDownload(U32 flags)
{
    Call c("BeginDownload");
    (void)flags;
    if (c->requireConnected())
        c->beginDownload();
}

JL_EXPORT int JLINKARM_EndDownload(void)
{
    Call c("EndDownload");
    if (!c->requireConnected())
        return -1;
    int rc = c->programCollected();
    c->inDownload = false;
    return rc;
}

JL_EXPORT int JLINK_DownloadFile(const char *path, U32 addr)
{
    Call c("DownloadFile");
    return c->downloadFile(path, addr);
}

JL_EXPORT int JLINK_EraseChip(void)
{
    Call c("EraseChip");
    return c->eraseChip();
}

// A probe record as the vendor's list function fills it: 264 bytes, serial number at 0,
// connection kind at 4, product name at 50.
constexpr size_t kProbeRecordSize = 264, kRecordSerial = 0, kRecordConnection = 4,
                 kRecordProduct = 50, kRecordProductSize = 32;

JL_EXPORT int JLINKARM_EMU_GetList(int hostInterfaces, void *records, int maxRecords)
{
    Call c("EMU_GetList");
    if (!(hostInterfaces & 1))
        return 0; // every simulated probe sits on USB
    std::vector<zsim::ProbeEntry> probes;
    std::string err;
    if (!zsim::listProbes(c->folder(), probes, err)) {
        c->error(err);
        return -1;
    }
    int found = 0;
    for (const zsim::ProbeEntry &p : probes) {
        if (!p.present)
            continue;
        if (records && found < maxRecords) {
            auto *r = static_cast<uint8_t *>(records) + size_t(found) * kProbeRecordSize;
            std::memset(r, 0, kProbeRecordSize);
            std::memcpy(r + kRecordSerial, &p.serial, 4);
            r[kRecordConnection] = 1;
            std::strncpy(reinterpret_cast<char *>(r + kRecordProduct), "J-Link",
                         kRecordProductSize - 1);
        }
        ++found;
    }
    return found;
}

JL_EXPORT int JLINKARM_EMU_SelectByUSBSN(U32 serial)
{
    Call c("EMU_SelectByUSBSN");
    if (c->open) {
        if (serial == c->openSerial)
            return 0;
        c->error("Cannot select the J-Link with serial number " + std::to_string(serial) +
                 " while another one is open");
        return -1;
    }
    zsim::ProbeEntry probe;
    std::string err;
    if (serial == 0 || !zsim::findProbe(c->folder(), serial, probe, err) || !probe.present) {
        c->error("No J-Link with serial number " + std::to_string(serial) + " is connected");
        return -1;
    }
    c->selectedSerial = serial;
    return 0;
}

JL_EXPORT int JLINKARM_GetSN(void)
{
    Call c("GetSN");
    return c->open ? static_cast<int>(c->openSerial) : -1;
}

// Extra export for benchmarks and tests: the statistics as "key=value" lines. Returns the
// full length; the text is cut to fit the buffer.
JL_EXPORT int SIM_GetStats(char *buf, int size)
{
    Call c("SIM_GetStats");
    zsim::Stats s = c->stats;
    s.instructions = c->instructionsNow();
    std::string t = s.toText();
    if (buf && size > 0) {
        size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
        std::memcpy(buf, t.data(), n);
        buf[n] = 0;
    }
    return static_cast<int>(t.size());
}
