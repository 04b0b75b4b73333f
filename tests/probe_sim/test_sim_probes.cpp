// Several probes in one simulated installation: each has its serial number, chip and state,
// the list and select functions find them, and one process at a time holds a probe.
#include "pattern.h"
#include "sim_fixture.h"
#include "simlib.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace simtest;

namespace
{

constexpr size_t kRecord = 264;

class SimProbes : public SimInstallationTest
{
protected:
    std::string base;
    std::vector<pid_t> children;

    void SetUp() override
    {
        open("Zelvo32M0A");
        base = std::filesystem::path(dir).parent_path().string();
        ASSERT_EQ(tool({"add-probe", dir, "--serial", "1002", "--chip", "Zelvo32V103"}), 0);
        ASSERT_EQ(tool({"add-probe", dir, "--serial", "1003"}), 0);
    }
    void TearDown() override
    {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        SimInstallationTest::TearDown();
    }
    std::string dump(const std::string &serial, uint32_t addr, uint32_t n)
    {
        const std::string out = base + "/dump-" + serial + ".bin";
        std::vector<std::string> args = {"dump", dir, std::to_string(addr), std::to_string(n), out};
        if (!serial.empty())
            args.insert(args.end(), {"--serial", serial});
        EXPECT_EQ(tool(args), 0);
        return readText(out);
    }
    // Starts a process that holds the probe until it is killed; true once it holds it.
    bool holdInOtherProcess(const std::string &device, const std::string &serial)
    {
        const std::string marker = base + "/held-" + serial;
        std::vector<std::string> args = {ZELVO_SIM_CLIENT, dir, "hold", device, "60", marker};
        if (!serial.empty())
            args.push_back(serial);
        pid_t pid = startProgram(args);
        if (pid < 0)
            return false;
        children.push_back(pid);
        for (int i = 0; i < 1200; ++i) {
            if (std::filesystem::exists(marker))
                return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                children.pop_back();
                return false;
            }
            usleep(10000);
        }
        return false;
    }
    static uint32_t serialAt(const std::vector<uint8_t> &recs, size_t i)
    {
        uint32_t v;
        std::memcpy(&v, recs.data() + i * kRecord, 4);
        return v;
    }
};

} // namespace

TEST_F(SimProbes, ListFillsTheRecordsGivenAndCountsEveryProbe)
{
    std::vector<uint8_t> recs(kRecord * 2, 0xEE);
    EXPECT_EQ(lib.EMU_GetList(1, recs.data(), 2), 3);
    EXPECT_EQ(serialAt(recs, 0), 600100001u);
    EXPECT_EQ(serialAt(recs, 1), 1002u);
    EXPECT_EQ(recs[4], 1); // USB
    EXPECT_EQ(recs[kRecord + 4], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(recs.data() + kRecord + 50), "J-Link");
    EXPECT_EQ(recs[kRecord + 263], 0); // the whole record is written
    EXPECT_EQ(lib.EMU_GetList(3, nullptr, 0), 3);
    EXPECT_EQ(lib.EMU_GetList(2, recs.data(), 2), 0); // no probe on IP

    // An unplugged probe is not listed and cannot be selected.
    ASSERT_EQ(tool({"fault", dir, "unplugged", "1", "--serial", "1002"}), 0);
    EXPECT_EQ(lib.EMU_GetList(1, recs.data(), 2), 2);
    EXPECT_EQ(serialAt(recs, 1), 1003u);
    EXPECT_LT(lib.EMU_SelectByUSBSN(1002), 0);
    EXPECT_LT(lib.EMU_SelectByUSBSN(4242), 0);
    EXPECT_TRUE(sawError("No J-Link with serial number 4242"));
    EXPECT_EQ(lib.GetSN(), -1); // nothing open
}

TEST_F(SimProbes, FaultKnobsWithASerialChangeOnlyThatProbe)
{
    ASSERT_EQ(tool({"fault", dir, "call-blocks", "JLINKARM_ReadMem", "0.01", "--serial", "1002"}),
              0);
    EXPECT_NE(readText(dir + "/probes/1002/SimTarget.xml").find("CallBlocks=\"JLINKARM_ReadMem\""),
              std::string::npos);
    const std::string top = readText(dir + "/SimTarget.xml");
    EXPECT_EQ(top.find("JLINKARM_ReadMem"), std::string::npos) << top;
    EXPECT_NE(top.find("Model=\"Zelvo32M0A\""), std::string::npos) << top;
    EXPECT_EQ(lib.EMU_GetList(1, nullptr, 0), 3) << "the installation keeps its probe list";
}

TEST_F(SimProbes, EachProbeHasItsChipStateAndStatistics)
{
    ASSERT_EQ(lib.EMU_SelectByUSBSN(1002), 0);
    ASSERT_GE(lib.connectTo("Zelvo32V103"), 0) << "probe 1002 carries the dual-core chip";
    EXPECT_EQ(lib.GetSN(), 1002);
    EXPECT_LT(lib.EMU_SelectByUSBSN(1003), 0) << "selecting another probe while one is open";
    EXPECT_EQ(lib.EMU_SelectByUSBSN(1002), 0);
    uint8_t uid[12];
    ASSERT_EQ(lib.ReadMem(0x1FFFF7AC, 12, uid), 0);
    EXPECT_EQ(uid[11], 1002 & 0xFF) << "an added probe's chip has an ID of its own";
    lib.Close();

    const auto data = pattern(0x400, 5);
    std::vector<uint8_t> f(data);
    const std::string file = base + "/image.bin";
    writeText(file, std::string(data.begin(), data.end()));
    ASSERT_EQ(lib.EMU_SelectByUSBSN(1003), 0);
    ASSERT_GE(lib.connectTo("Zelvo32M0A"), 0);
    ASSERT_GE(lib.DownloadFile(file.c_str(), 0x08001000), 0);
    EXPECT_EQ(lib.GetSN(), 1003);
    lib.Close();

    EXPECT_EQ(dump("1003", 0x08001000, 0x400), std::string(data.begin(), data.end()));
    EXPECT_EQ(dump("", 0x08001000, 0x400), std::string(0x400, '\xFF')) << "first probe untouched";
    const std::string own = readText(dir + "/probes/1003/state/stats.txt");
    EXPECT_NE(own.find("calls.DownloadFile=1"), std::string::npos) << own;
    EXPECT_EQ(readText(dir + "/state/stats.txt").find("calls.DownloadFile"), std::string::npos);

    // The first probe is still the default when none is selected in a fresh process.
    EXPECT_EQ(runProgram({ZELVO_SIM_CLIENT, dir, "program", "Zelvo32M0A", "0x08002000", file}), 0);
    EXPECT_EQ(dump("", 0x08002000, 0x400), std::string(data.begin(), data.end()));
    EXPECT_EQ(tool({"dump", dir, "0x08000000", "16", base + "/x", "--serial", "77"}), 1);
}

TEST_F(SimProbes, TwoProcessesUseTwoProbesAndAHeldProbeIsRefused)
{
    ASSERT_TRUE(holdInOtherProcess("Zelvo32V103", "1002"));
    const auto data = pattern(0x200, 9);
    const std::string file = base + "/image.bin";
    writeText(file, std::string(data.begin(), data.end()));
    // Another probe works meanwhile, in another process and in this one.
    EXPECT_EQ(
        runProgram({ZELVO_SIM_CLIENT, dir, "program", "Zelvo32M0A", "0x08001000", file, "1003"}),
        0);
    EXPECT_EQ(
        runProgram({ZELVO_SIM_CLIENT, dir, "verify", "Zelvo32V103", "0x08001000", file, "1002"}), 4)
        << "a second process opening the held probe is refused";
    ASSERT_EQ(lib.EMU_SelectByUSBSN(1002), 0);
    const char *refused = lib.Open();
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(std::string(refused).find("in use by another program"), std::string::npos) << refused;
    EXPECT_TRUE(sawError("in use by another program"));
    EXPECT_EQ(lib.IsOpen(), 0);
    EXPECT_EQ(tool({"remove-probe", dir, "--serial", "1002"}), 1) << "in use";

    // A holder that dies leaves the probe free.
    kill(children.back(), SIGKILL);
    waitpid(children.back(), nullptr, 0);
    children.pop_back();
    EXPECT_EQ(lib.Open(), nullptr);
    EXPECT_EQ(lib.GetSN(), 1002);
    lib.Close();
    EXPECT_EQ(tool({"remove-probe", dir, "--serial", "1002"}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/probes/1002"));
    EXPECT_EQ(lib.EMU_GetList(1, nullptr, 0), 2);
    EXPECT_EQ(tool({"remove-probe", dir, "--serial", "600100001"}), 1) << "the first probe stays";
    EXPECT_EQ(tool({"add-probe", dir, "--serial", "1003"}), 1) << "serial numbers are unique";
}
