// The simulator library driven through dlopen, as the product's binding and RAM runner
// drive it: device selection, connect, core control, memory, downloads through the real
// algorithm images, breakpoints, read protection, persistence, threads and faults.
#include "pattern.h"
#include "sim_fixture.h"
#include "simlib.h"

#include "algo/AlgoImage.h"
#include "sim/SimSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

using namespace simtest;

namespace
{

struct RamAlgo {
    const char *chip, *device, *image;
    bool arm;
};
const RamAlgo kRamAlgos[] = {
    {"Zelvo32M0A", "Zelvo32M0A", "Zelvo32M0A_16.FLM", true},
    {"Zelvo32V103", "Zelvo32V103N205", "Zelvo32V103_N205.elf", false},
};

class SimLibrary : public SimInstallationTest
{
protected:
    void connect(const std::string &device) { ASSERT_GE(lib.connectTo(device), 0) << device; }
    std::vector<uint8_t> read(uint32_t addr, uint32_t n)
    {
        std::vector<uint8_t> v(n, 0x66);
        EXPECT_EQ(lib.ReadMem(addr, n, v.data()), 0) << std::hex << addr;
        return v;
    }
    // Polls like the RAM runner: at most `polls` halted queries.
    bool waitHalted(int polls = 200)
    {
        for (int i = 0; i < polls; ++i) {
            if (lib.IsHalted() == 1)
                return true;
        }
        return false;
    }

    // A flash algorithm in work RAM, called as the programmer's RAM runner calls it: the
    // Arm image behind the pre-data, the RISC-V image where it is linked.
    const RamAlgo *algo = nullptr;
    zsim::AlgoImage img;
    uint32_t codeAt = 0;

    void loadRamAlgo(const RamAlgo &c, const std::function<void()> &beforeConnect = {})
    {
        TearDown();
        lib = SimLib();
        algo = &c;
        open(c.chip);
        if (beforeConnect)
            beforeConnect();
        connect(c.device);
        std::string err;
        ASSERT_TRUE(img.load(std::string(ZELVO_FLM_DIR) + "/" + c.image, err)) << err;
        std::vector<uint8_t> load;
        const uint32_t base = 0x20000000;
        if (c.arm) {
            std::string pre =
                readText(std::string(ZELVO_DIST_DIR) + "/zelvo_config/config/flm/preFLM.bin");
            load.assign(pre.begin(), pre.end());
        }
        codeAt = base + uint32_t(load.size());
        load.insert(load.end(), img.segment().begin(), img.segment().end());
        ASSERT_EQ(lib.Reset(), 0);
        ASSERT_EQ(lib.WriteMem(base, uint32_t(load.size()), load.data()), int(load.size()));
    }
    uint32_t entry(const char *name) const
    {
        return algo->arm ? codeAt + img.function(name) : img.function(name);
    }
    // The call's result, or nothing when the core did not halt within `polls` queries.
    std::optional<U32> callRamAlgo(const char *name, U32 x0, U32 x1, U32 x2, int polls = 200)
    {
        const bool arm = algo->arm;
        const U32 sp = arm ? 13 : 0x1002, ra = arm ? 14 : 0x1001, a0 = arm ? 0 : 0x100A,
                  pc = arm ? 15 : 0x1080;
        EXPECT_EQ(lib.WriteReg(sp, 0x20000F00), 0);
        EXPECT_EQ(lib.WriteReg(ra, 0x20000001), 0);
        EXPECT_EQ(lib.WriteReg(a0, x0), 0);
        EXPECT_EQ(lib.WriteReg(a0 + 1, x1), 0);
        EXPECT_EQ(lib.WriteReg(a0 + 2, x2), 0);
        EXPECT_EQ(lib.WriteReg(pc, entry(name)), 0);
        int bp = lib.SetBPEx(0x20000000, arm ? 0xFFFFFFF2 : 0xFFFFFFF0);
        EXPECT_GT(bp, 0);
        if (arm)
            lib.Go();
        else
            lib.GoEx(0xFFFFFFFF, 1);
        const bool back = waitHalted(polls);
        std::optional<U32> r;
        if (back) {
            EXPECT_EQ(lib.ReadReg(pc), 0x20000000u) << name;
            r = lib.ReadReg(a0);
        }
        EXPECT_EQ(lib.ClrBPEx(bp), 0);
        return r;
    }
};

} // namespace

TEST_F(SimLibrary, UnknownDeviceUntilTheMakerEntriesAreAdded)
{
    open("Zelvo32M0A", false);
    EXPECT_EQ(lib.GetDLLVersion(), zsim::kSimDllVersion);
    EXPECT_LT(lib.connectTo("Zelvo32M0A"), 0);
    EXPECT_TRUE(sawError("Unknown device"));
    EXPECT_EQ(lib.GetId(), 0u);
    lib.Close();
    ASSERT_TRUE(addMakerDevices(dir));
    // The database is read afresh at every device command.
    struct Case {
        const char *device;
        bool ok;
        U32 id;
    } cases[] = {
        {"Zelvo32M0A", true, 0x0BB11477},        {"Zelvo32M0A-OPT", true, 0x0BB11477},
        {"Zelvo32M0A-EEPROM", true, 0x0BB11477}, {"Zelvo32V103", false, 0},
        {"Zelvo32V103N205", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        clearErrors();
        int rc = lib.connectTo(c.device);
        EXPECT_EQ(rc >= 0, c.ok) << rc;
        EXPECT_EQ(lib.GetId(), c.id);
        if (!c.ok) {
            EXPECT_TRUE(sawError("does not match"));
        }
    }
}

TEST_F(SimLibrary, DualCoreChipConnectsEachCoreByDeviceName)
{
    open("Zelvo32V103");
    for (auto [device, id] : {std::pair<const char *, U32>{"Zelvo32V103", 0x2BA01477},
                              {"Zelvo32V103-OPT", 0x2BA01477},
                              {"Zelvo32V103-MCC", 0x2BA01477},
                              {"Zelvo32V103N205", 0x1000563D}}) {
        SCOPED_TRACE(device);
        ASSERT_GE(lib.connectTo(device), 0);
        EXPECT_EQ(lib.GetId(), id);
        EXPECT_EQ(lib.IsHalted(), 1);
    }
    EXPECT_LT(lib.connectTo("Zelvo32M0A"), 0);
}

TEST_F(SimLibrary, InterfaceMaskAndSelection)
{
    open("Zelvo32M0A");
    ASSERT_EQ(lib.Open(), nullptr);
    U32 mask = 0xDEADBEEF;
    lib.TIF_GetAvailable(&mask);
    EXPECT_EQ(mask, 0x3u); // JTAG and SWD, no cJTAG
    EXPECT_EQ(lib.TIF_Select(0), 0);
    EXPECT_EQ(lib.TIF_Select(1), 0);
    EXPECT_LT(lib.TIF_Select(7), 0);
    lib.Close();
    ASSERT_EQ(tool({"fault", dir, "interfaces", "SWD,CJTAG"}), 0);
    ASSERT_EQ(lib.Open(), nullptr);
    lib.TIF_GetAvailable(&mask);
    EXPECT_EQ(mask, 0x82u);
    EXPECT_EQ(lib.TIF_Select(7), 0);
    EXPECT_LT(lib.TIF_Select(0), 0);
}

TEST_F(SimLibrary, ResetWithAndWithoutHaltAndHaltAfterReset)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A");
    std::string fw =
        readText(std::string(ZELVO_DIST_DIR) + "/zelvo_config/demo/Zelvo32M0A_demo.bin");
    ASSERT_FALSE(fw.empty());
    ASSERT_GE(lib.DownloadFile(file("demo.bin", std::vector<uint8_t>(fw.begin(), fw.end())).c_str(),
                               0x08000000),
              0);
    uint32_t resetPc = (uint8_t(fw[4]) | uint8_t(fw[5]) << 8) & ~1u;

    ASSERT_EQ(lib.Reset(), 0);
    EXPECT_EQ(lib.IsHalted(), 1);
    EXPECT_EQ(lib.ReadReg(15), 0x08000000u | resetPc);
    EXPECT_EQ(lib.ReadReg(13), 0x20001000u);

    lib.ResetNoHalt();
    EXPECT_EQ(lib.IsHalted(), 0);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(lib.ReadMem(0x20000800, 4, &a), 0);
    ASSERT_EQ(lib.ReadMem(0x20000800, 4, &b), 0);
    EXPECT_GT(b, a); // the firmware counts while the host reads
    EXPECT_EQ(lib.Halt(), 0);
    EXPECT_EQ(lib.IsHalted(), 1);

    // Halt after reset through the debug registers, as the binding enables it.
    ASSERT_EQ(lib.WriteU32(0xE000EDF0, 0xA05F0003), 0);
    ASSERT_EQ(lib.WriteU32(0xE000EDFC, 0x01000001), 0);
    uint32_t dhcsr = 0;
    ASSERT_EQ(lib.ReadMem(0xE000EDF0, 4, &dhcsr), 0);
    EXPECT_TRUE(dhcsr & (1u << 17));
    lib.ResetNoHalt();
    EXPECT_EQ(lib.IsHalted(), 1);
    EXPECT_EQ(lib.ReadReg(15), 0x08000000u | resetPc);
    ASSERT_EQ(lib.WriteU32(0xE000EDFC, 0x01000000), 0);
    lib.ResetNoHalt();
    EXPECT_EQ(lib.IsHalted(), 0);
}

TEST_F(SimLibrary, DownloadBracketCompareAndVerifyModes)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A");
    auto data = pattern(0x600, 1);
    lib.BeginDownload(0);
    ASSERT_EQ(lib.WriteMem(0x08000100, uint32_t(data.size()), data.data()), int(data.size()));
    ASSERT_EQ(lib.EndDownload(), 0);
    EXPECT_EQ(read(0x08000100, uint32_t(data.size())), data);
    EXPECT_EQ(read(0x080000FC, 4), std::vector<uint8_t>(4, 0xFF)); // the rest of the sector kept

    // Equal sectors are skipped in every compare mode but 0.
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(lib.cmd("setcomparemode = " + std::to_string(mode)), 0);
        long pages = lib.stat("calls.sim.pages_programmed");
        long skipped = lib.stat("calls.sim.sectors_skipped");
        ASSERT_EQ(lib.DownloadFile(file("d.bin", data).c_str(), 0x08000100), 0);
        if (mode == 0) {
            EXPECT_GT(lib.stat("calls.sim.pages_programmed"), pages);
        } else {
            EXPECT_EQ(lib.stat("calls.sim.pages_programmed"), pages);
            EXPECT_EQ(lib.stat("calls.sim.sectors_skipped"), skipped + 12);
        }
    }
    // Verify: modes 1-3 and 7 check programmed sectors, 4-6 and 8 all written ones.
    ASSERT_EQ(lib.cmd("setcomparemode = 1"), 0);
    for (int mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(lib.cmd("setverifydownload = " + std::to_string(mode)), 0);
        auto changed = data;
        changed[0x10] ^= 0xFF;
        long verified = lib.stat("calls.sim.sectors_verified");
        ASSERT_EQ(lib.DownloadFile(file("v.bin", changed).c_str(), 0x08000100), 0);
        long expect = mode == 0 ? 0 : ((mode >= 4 && mode != 7) ? 12 : 1);
        EXPECT_EQ(lib.stat("calls.sim.sectors_verified") - verified, expect);
        data = changed;
    }
    EXPECT_EQ(read(0x08000100, uint32_t(data.size())), data);
    EXPECT_GT(lib.stat("instructions"), 0); // the loader really ran in the emulated core
    EXPECT_LT(lib.cmd("setcomparemode = 4"), 0);
    EXPECT_LT(lib.cmd("setverifydownload = 9"), 0);

    // Chip erase through the device's loader.
    ASSERT_GE(lib.EraseChip(), 0);
    EXPECT_EQ(read(0x08000100, 16), std::vector<uint8_t>(16, 0xFF));
    // Flash outside a bracket is not writable by plain memory writes.
    EXPECT_LT(lib.WriteMem(0x08000000, 4, data.data()), 0);
    EXPECT_EQ(lib.WriteMem(0x20000000, 4, data.data()), 4);
}

TEST_F(SimLibrary, OptionBytesAndEepromThroughTheirLoaders)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A-OPT");
    ASSERT_GE(lib.EraseChip(), 0);
    auto opt = read(0x1FFFF800, 0x18);
    EXPECT_EQ(opt[0], 0xAA);
    EXPECT_EQ(opt[1], 0x55);
    std::vector<uint8_t> user = {0xAA, 0x55, 0x0F, 0xF0, 0x12, 0xED, 0x34, 0xCB};
    ASSERT_EQ(lib.DownloadFile(file("o.bin", user).c_str(), 0x1FFFF800), 0);
    EXPECT_EQ(read(0x1FFFF800, 8), user);
    ASSERT_EQ(lib.Reset(), 0);
    uint32_t obr = 0;
    ASSERT_EQ(lib.ReadMem(0x4002201C, 4, &obr), 0);
    EXPECT_EQ(obr, 0x34120F00u);

    connect("Zelvo32M0A-EEPROM");
    auto ee = pattern(0x1B0, 5);
    clearErrors();
    ASSERT_EQ(lib.DownloadFile(file("e.bin", ee).c_str(), 0x0C000000), 0) << [] {
        std::string all;
        for (const auto &e : errors())
            all += e + "\n";
        return all;
    }();
    EXPECT_EQ(read(0x0C000000, 0x1B0), ee);
    EXPECT_LT(lib.DownloadFile(file("big.bin", pattern(0x1B1, 1)).c_str(), 0x0C000000), 0);
    EXPECT_LT(lib.DownloadFile((dir + "/missing.bin").c_str(), 0x0C000000), 0);
}

TEST_F(SimLibrary, AlgorithmCallsWithBreakpointsOnBothCoreKinds)
{
    for (const RamAlgo &c : kRamAlgos) {
        SCOPED_TRACE(c.device);
        loadRamAlgo(c);
        EXPECT_EQ(callRamAlgo("Init", 55, 55, 55), 0u);
        EXPECT_EQ(callRamAlgo("EraseChip", 55, 55, 55), 0u);
        auto data = pattern(256, 3);
        ASSERT_EQ(lib.WriteMem(0x20000C00, 256, data.data()), 256);
        EXPECT_EQ(callRamAlgo("ProgramPage", 0x08000400, 256, 0x20000C00), 0u);
        EXPECT_EQ(read(0x08000400, 256), data);
        EXPECT_EQ(lib.ClrBPEx(77), 1); // unknown handles are refused
    }
}

// The algorithm knobs act on calls a RAM runner makes by starting the core at an entry.
TEST_F(SimLibrary, AlgorithmKnobsApplyToCallsStartedAtAnEntry)
{
    for (const RamAlgo &c : kRamAlgos) {
        SCOPED_TRACE(c.device);
        loadRamAlgo(c, [&] {
            ASSERT_EQ(tool({"fault", dir, "flash-hangs", "erasechip"}), 0);
            ASSERT_EQ(tool({"fault", dir, "program-fails-at", "2"}), 0);
        });
        EXPECT_EQ(callRamAlgo("Init", 0, 0, 1), 0u);
        // EraseChip spins: running, not locked up, until halted.
        EXPECT_EQ(callRamAlgo("EraseChip", 0, 0, 0, 500), std::nullopt);
        EXPECT_EQ(lib.IsHalted(), 0);
        EXPECT_EQ(lib.stat("calls.sim.algorithm_hangs"), 1);
        EXPECT_EQ(lib.Halt(), 0);
        EXPECT_EQ(lib.IsHalted(), 1);
        EXPECT_EQ(lib.ReadReg(c.arm ? 15 : 0x1080) & ~1u, entry("EraseChip") & ~1u);
        // The second ProgramPage call fails, the others program (the buffer lies clear of
        // the image and of the stack below 0x20000F00).
        auto data = pattern(0x300, 4);
        ASSERT_LE(codeAt + img.segment().size(), 0x20000A00u);
        ASSERT_EQ(lib.WriteMem(0x20000A00, 0x300, data.data()), 0x300);
        EXPECT_EQ(callRamAlgo("ProgramPage", 0x08000400, 0x100, 0x20000A00), 0u);
        EXPECT_EQ(callRamAlgo("ProgramPage", 0x08000500, 0x100, 0x20000B00), 1u);
        EXPECT_EQ(callRamAlgo("ProgramPage", 0x08000600, 0x100, 0x20000C00), 0u);
        const std::vector<uint8_t> back = read(0x08000400, 0x300);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x100, back.begin()));
        EXPECT_TRUE(std::equal(data.begin() + 0x200, data.end(), back.begin() + 0x200));
        EXPECT_EQ(lib.stat("calls.sim.program_failures"), 1);
        // A core started anywhere else runs as before.
        EXPECT_EQ(callRamAlgo("UnInit", 0, 0, 0), 0u);
        lib.Close();
        ASSERT_EQ(tool({"fault", dir, "flash-hangs", "0"}), 0);
        ASSERT_EQ(tool({"fault", dir, "program-fails-at", "-1"}), 0);
    }
}

TEST_F(SimLibrary, ReadProtectionLevelsOneAndTwo)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A");
    auto data = pattern(256, 8);
    ASSERT_EQ(lib.DownloadFile(file("p.bin", data).c_str(), 0x08000000), 0);
    lib.Close();
    ASSERT_EQ(tool({"set-rdp", dir, "1"}), 0);

    connect("Zelvo32M0A");
    clearErrors();
    std::vector<uint8_t> buf(16);
    EXPECT_LT(lib.ReadMem(0x08000000, 16, buf.data()), 0);
    EXPECT_TRUE(sawError("read protected"));
    EXPECT_LT(lib.ReadMem(0x1FFFF800, 16, buf.data()), 0);
    EXPECT_EQ(lib.ReadMem(0x20000000, 16, buf.data()), 0);
    uint32_t obr = 0;
    ASSERT_EQ(lib.ReadMem(0x4002201C, 4, &obr), 0);
    EXPECT_EQ((obr >> 1) & 3u, 1u);
    EXPECT_LT(lib.DownloadFile(file("p.bin", data).c_str(), 0x08000000), 0);
    // Erasing the option bytes regresses to level 0 and takes the flash with it.
    connect("Zelvo32M0A-OPT");
    ASSERT_GE(lib.EraseChip(), 0);
    ASSERT_EQ(lib.Reset(), 0);
    connect("Zelvo32M0A");
    EXPECT_EQ(read(0x08000000, 256), std::vector<uint8_t>(256, 0xFF));
    lib.Close();

    ASSERT_EQ(tool({"set-rdp", dir, "2"}), 0);
    clearErrors();
    EXPECT_LT(lib.connectTo("Zelvo32M0A"), 0);
    EXPECT_TRUE(sawError("locked"));
    lib.Close();
    ASSERT_EQ(tool({"factory-reset", dir}), 0);
    connect("Zelvo32M0A");
}

TEST_F(SimLibrary, ContentPersistsAcrossProcesses)
{
    open("Zelvo32M0A");
    auto data = pattern(0x400, 11);
    std::string f = file("persist.bin", data);
    ASSERT_EQ(runProgram({ZELVO_SIM_CLIENT, dir, "program", "Zelvo32M0A", "0x08001000", f}), 0);
    EXPECT_EQ(runProgram({ZELVO_SIM_CLIENT, dir, "verify", "Zelvo32M0A", "0x08001000", f}), 0);
    // And in this process, which loads the state afresh.
    connect("Zelvo32M0A");
    EXPECT_EQ(read(0x08001000, 0x400), data);
    std::string dump = std::filesystem::path(dir).parent_path().string() + "/dump.bin";
    lib.Close();
    ASSERT_EQ(tool({"dump", dir, "0x08001000", "0x400", dump}), 0);
    EXPECT_EQ(readText(dump), std::string(data.begin(), data.end()));
}

TEST_F(SimLibrary, StatisticsKeepTheLastResetTypeAndSpeed)
{
    open("Zelvo32M0A");
    std::vector<char> fresh(8192);
    lib.GetStats(fresh.data(), int(fresh.size()));
    EXPECT_EQ(std::strstr(fresh.data(), "last_"), nullptr) << "none received yet";
    connect("Zelvo32M0A"); // SetResetType=0 and 4000 kHz
    EXPECT_EQ(lib.stat("last_reset_type"), 0);
    EXPECT_EQ(lib.stat("last_speed_khz"), 4000);
    EXPECT_EQ(lib.cmd("SetResetType=2"), 0);
    EXPECT_LT(lib.cmd("SetResetType=300"), 0); // refused, not recorded
    lib.SetSpeed(0);                           // automatic speed
    EXPECT_EQ(lib.stat("last_reset_type"), 2);
    EXPECT_EQ(lib.stat("last_speed_khz"), 0);
    lib.Close();
    const std::string kept = readText(dir + "/state/stats.txt");
    EXPECT_NE(kept.find("\nlast_reset_type=2\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\nlast_speed_khz=0\n"), std::string::npos) << kept;
    zsim::Stats back;
    ASSERT_TRUE(back.fromText(kept));
    EXPECT_EQ(back.lastResetType, 2);
    EXPECT_EQ(back.lastSpeedKhz, 0);
    EXPECT_EQ(back.toText(), kept);
}

TEST_F(SimLibrary, ConcurrentCallsFromTwoThreads)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A");
    auto data = pattern(0x800, 12);
    ASSERT_EQ(lib.DownloadFile(file("c.bin", data).c_str(), 0x08000000), 0);
    std::atomic<int> failures{0};
    std::thread reader([&] {
        std::vector<uint8_t> buf(0x800);
        for (int i = 0; i < 200; ++i) {
            if (lib.ReadMem(0x08000000, 0x800, buf.data()) != 0 || buf != data)
                ++failures;
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (lib.Halt() != 0 || lib.IsHalted() != 1)
            ++failures;
        lib.ReadReg(15);
        uint32_t v = 0;
        if (lib.ReadMem(0x20000000, 4, &v) != 0)
            ++failures;
    }
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(lib.stat("calls.ReadMem"), 400);
}

TEST_F(SimLibrary, FaultInjectionKnobs)
{
    open("Zelvo32M0A");
    ASSERT_EQ(tool({"fault", dir, "read-fail-after", "100"}), 0);
    connect("Zelvo32M0A");
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(lib.ReadMem(0x20000000, 64, buf.data()), 0);
    EXPECT_LT(lib.ReadMem(0x20000000, 64, buf.data()), 0);
    EXPECT_TRUE(sawError("simulated read failure"));
    lib.Close();

    ASSERT_EQ(tool({"fault", dir, "read-fail-after", "-1"}), 0);
    ASSERT_EQ(tool({"fault", dir, "drop-after", "6"}), 0);
    connect("Zelvo32M0A"); // after Open: IsOpen, TIF_Select, two commands, SetSpeed, Connect
    EXPECT_EQ(lib.IsOpen(), 0);
    EXPECT_LT(lib.ReadMem(0x20000000, 4, buf.data()), 0);
    lib.Close();

    ASSERT_EQ(tool({"fault", dir, "drop-after", "-1"}), 0);
    ASSERT_EQ(tool({"fault", dir, "connect-fails", "1"}), 0);
    EXPECT_LT(lib.connectTo("Zelvo32M0A"), 0);
    lib.Close();

    ASSERT_EQ(tool({"fault", dir, "connect-fails", "0"}), 0);
    ASSERT_EQ(tool({"fault", dir, "flash-hangs", "1"}), 0);
    connect("Zelvo32M0A");
    clearErrors();
    EXPECT_LT(lib.DownloadFile(file("h.bin", pattern(64, 1)).c_str(), 0x08000000), 0);
    EXPECT_TRUE(sawError("Timeout"));
    lib.Close();

    // A named entry hangs alone: downloads erase by sector and work, a chip erase times out.
    ASSERT_EQ(tool({"fault", dir, "flash-hangs", "EraseChip"}), 0);
    connect("Zelvo32M0A");
    EXPECT_EQ(lib.DownloadFile(file("h.bin", pattern(64, 1)).c_str(), 0x08000000), 0);
    clearErrors();
    EXPECT_LT(lib.EraseChip(), 0);
    EXPECT_TRUE(sawError("Flash loader EraseChip(): Timeout"));
    lib.Close();

    // The second ProgramPage call of a download fails (sectors of 128 bytes, one call each).
    ASSERT_EQ(tool({"fault", dir, "flash-hangs", "0"}), 0);
    ASSERT_EQ(tool({"fault", dir, "program-fails-at", "2"}), 0);
    connect("Zelvo32M0A");
    const std::vector<uint8_t> three = pattern(384, 2);
    clearErrors();
    EXPECT_LT(lib.DownloadFile(file("p.bin", three).c_str(), 0x08000000), 0);
    EXPECT_TRUE(sawError("Flash loader ProgramPage(0x08000080) failed, result 1"));
    EXPECT_EQ(read(0x08000000, 128), std::vector<uint8_t>(three.begin(), three.begin() + 128));
    EXPECT_EQ(read(0x08000100, 128), std::vector<uint8_t>(128, 0xFF)) << "no third call";
    // Counted from each open: the next download's second call fails again.
    lib.Close();
    connect("Zelvo32M0A");
    EXPECT_LT(lib.DownloadFile(file("p.bin", three).c_str(), 0x08000000), 0);
    EXPECT_EQ(lib.stat("calls.sim.program_failures"), 2);
    lib.Close();

    ASSERT_EQ(tool({"fault", dir, "program-fails-at", "-1"}), 0);
    // The timing model only paces the calls; results stay the same.
    ASSERT_EQ(tool({"fault", dir, "timing", "1"}), 0);
    connect("Zelvo32M0A");
    EXPECT_EQ(lib.ReadMem(0x20000000, 64, buf.data()), 0);
    std::vector<char> st(4096);
    lib.GetStats(st.data(), int(st.size()));
    const char *w = std::strstr(st.data(), "wire_seconds=");
    ASSERT_NE(w, nullptr);
    EXPECT_GT(std::atof(w + 13), 0.0);
    lib.Close();

    ASSERT_EQ(tool({"fault", dir, "unplugged", "1"}), 0);
    EXPECT_NE(lib.Open(), nullptr);
    EXPECT_EQ(lib.IsOpen(), 0);
}

// The tool's changes reach a program that holds the probe open at its next call.
TEST_F(SimLibrary, ToolChangesActWhileTheProbeIsOpen)
{
    open("Zelvo32M0A");
    connect("Zelvo32M0A");
    std::vector<uint8_t> buf(16);
    ASSERT_EQ(lib.ReadMem(0x20000000, 16, buf.data()), 0);

    ASSERT_EQ(tool({"fault", dir, "read-fail-after", "0"}), 0);
    EXPECT_LT(lib.ReadMem(0x20000000, 16, buf.data()), 0) << "the knob acts without a reopen";
    ASSERT_EQ(tool({"fault", dir, "read-fail-after", "-1"}), 0);
    EXPECT_EQ(lib.ReadMem(0x20000000, 16, buf.data()), 0) << "and goes off again";

    EXPECT_GE(lib.stat("calls.ReadMem"), 3);
    ASSERT_EQ(tool({"stats", dir, "--clear"}), 0);
    EXPECT_EQ(lib.stat("calls.ReadMem"), 0) << "cleared while open";
    EXPECT_EQ(lib.ReadMem(0x20000000, 16, buf.data()), 0);
    EXPECT_EQ(lib.stat("calls.ReadMem"), 1);
    EXPECT_EQ(lib.stat("bytes_read"), 16);
    lib.Close();
    zsim::Stats kept;
    ASSERT_TRUE(kept.fromText(readText(dir + "/state/stats.txt")));
    EXPECT_EQ(kept.calls["ReadMem"], 1u) << "the library's own save keeps the clearing";

    // Unplugged while open: the connection is lost at once, and the probe stays away.
    connect("Zelvo32M0A");
    clearErrors();
    ASSERT_EQ(tool({"fault", dir, "unplugged", "1"}), 0);
    EXPECT_EQ(lib.IsOpen(), 0);
    EXPECT_TRUE(sawError("the connection to the probe was lost"));
    lib.Close();
    EXPECT_NE(lib.Open(), nullptr);
}

TEST_F(SimLibrary, DamagedFilesGiveErrorsNotCrashes)
{
    open("Zelvo32M0A");
    std::string db = readText(dir + "/JLinkDevices.xml");
    writeText(dir + "/JLinkDevices.xml", db.substr(0, db.size() / 2));
    clearErrors();
    EXPECT_LT(lib.connectTo("Zelvo32M0A"), 0);
    EXPECT_TRUE(sawError("JLinkDevices.xml is damaged"));
    writeText(dir + "/JLinkDevices.xml", db);
    lib.Close();

    std::string target = readText(dir + "/SimTarget.xml");
    writeText(dir + "/SimTarget.xml", "<SimTarget><Chip Model=");
    clearErrors();
    EXPECT_NE(lib.Open(), nullptr);
    EXPECT_EQ(lib.IsOpen(), 0);
    EXPECT_TRUE(sawError("SimTarget.xml"));
    writeText(dir + "/SimTarget.xml", target);

    connect("Zelvo32M0A");
    lib.Close();
    const std::string state = dir + "/state/Zelvo32M0A.state";
    std::string good = readText(state);
    ASSERT_FALSE(good.empty());
    std::string bad = good;
    bad[100] ^= 0x5A;
    writeText(state, bad);
    SimLib other; // a fresh process's view: a second copy of the library
    std::string dir2 = dir + "2";
    std::filesystem::copy(dir, dir2, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(other.load(dir2)) << other.missing;
    other.SetErrorOutHandler(onError);
    clearErrors();
    EXPECT_LT(other.connectTo("Zelvo32M0A"), 0);
    EXPECT_TRUE(sawError("damaged"));
    other.Close();
    EXPECT_EQ(readText(dir2 + "/state/Zelvo32M0A.state"), bad); // not overwritten silently
}

TEST_F(SimLibrary, ToolRefusesWrongArgumentsWithoutTouchingTheFolder)
{
    open("Zelvo32M0A");
    const std::string target = readText(dir + "/SimTarget.xml");
    EXPECT_EQ(tool({"create", dir}), 1); // not a new folder
    EXPECT_EQ(tool({"set-rdp", dir, "5"}), 2);
    EXPECT_EQ(tool({"attach", dir, "--chip", "Zelvo99"}), 2);
    EXPECT_EQ(tool({"fault", dir, "flash-hangs", "maybe"}), 2);
    EXPECT_EQ(tool({"fault", dir, "program-fails-at", "0"}), 2);
    EXPECT_EQ(tool({"fault", dir, "program-fails-at", "many"}), 2);
    EXPECT_EQ(tool({"fault", dir, "interfaces", "USB"}), 2);
    EXPECT_EQ(tool({"dump", dir, "0x30000000", "16", dir + "/x.bin"}), 1);
    EXPECT_EQ(tool({"frobnicate", dir}), 2);
    EXPECT_EQ(tool({"stats", dir, "--bogus"}), 2);
    EXPECT_EQ(readText(dir + "/SimTarget.xml"), target);
    EXPECT_FALSE(std::filesystem::exists(dir + "/state/Zelvo32M0A.state"));

    const std::string cfg = std::filesystem::path(dir).parent_path().string() + "/cfg";
    ASSERT_EQ(tool({"registry", dir, "--config-home", cfg}), 0);
    EXPECT_EQ(readText(cfg + "/SEGGER/J-Link.ini"),
              "[General]\nInstallPath=" + dir + "\nCurrentVersion=78200\n");
    ASSERT_EQ(tool({"attach", dir, "--chip", "Zelvo32V103", "--uid", "0102030405060708090A0B0C"}),
              0);
    connect("Zelvo32V103");
    uint8_t uid[12];
    ASSERT_EQ(lib.ReadMem(0x1FFFF7AC, 12, uid), 0);
    // Most significant byte first: the last two digits are the byte at the UID address.
    EXPECT_EQ(uid[0], 12);
    EXPECT_EQ(uid[11], 1);
    lib.Close();
    // A new instance of the same model keeps the memory but answers with its own ID.
    ASSERT_EQ(tool({"attach", dir, "--chip", "Zelvo32V103", "--uid", "A1A2A3A4A5A6A7A8A9AAABAC"}),
              0);
    connect("Zelvo32V103");
    ASSERT_EQ(lib.ReadMem(0x1FFFF7AC, 12, uid), 0);
    EXPECT_EQ(uid[11], 0xA1);
    lib.Close();
    ASSERT_EQ(tool({"stats", dir}), 0);
    ASSERT_EQ(tool({"stats", dir, "--clear"}), 0);
    EXPECT_EQ(readText(dir + "/state/stats.txt").find("calls."), std::string::npos);
}
