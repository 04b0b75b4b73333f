// The simulator's timing model (the flash's own erase and program times) and the fault
// that blocks one exported call, driven through dlopen as the product's binding does.
#include "pattern.h"
#include "sim_fixture.h"
#include "simlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace simtest;

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class SimTiming : public SimInstallationTest
{
protected:
    void SetUp() override { open("Zelvo32M0A"); }
    void connect() { ASSERT_GE(lib.connectTo("Zelvo32M0A"), 0); }
    double seconds(const std::string &key)
    {
        std::vector<char> buf(8192);
        lib.GetStats(buf.data(), int(buf.size()));
        const std::string t(buf.data());
        const size_t at = t.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::atof(t.c_str() + at + key.size() + 2);
    }
};

constexpr double kPageErase = 0.020, kHalfWord = 40e-6, kMassErase = 0.080;

TEST_F(SimTiming, FlashOperationsCountTheirOwnTime)
{
    connect();
    EXPECT_EQ(seconds("flash_seconds"), 0.0);
    // Three sectors of 128 bytes on an erased chip: three page erases, 192 half-words.
    const std::string img = file("a.bin", pattern(384, 3));
    ASSERT_EQ(lib.DownloadFile(img.c_str(), 0x08000000), 0);
    const double download = seconds("flash_seconds");
    EXPECT_NEAR(download, 3 * kPageErase + 192 * kHalfWord, 1e-6);
    // Sectors that already hold the data are skipped: no flash time.
    ASSERT_EQ(lib.DownloadFile(img.c_str(), 0x08000000), 0);
    EXPECT_NEAR(seconds("flash_seconds"), download, 1e-9);
    ASSERT_EQ(lib.EraseChip(), 0);
    EXPECT_NEAR(seconds("flash_seconds"), download + kMassErase, 1e-6);
    // The wire time stays its own figure.
    EXPECT_LT(seconds("wire_seconds"), 0.01);
}

TEST_F(SimTiming, TimingModelSleepsForTheFlashTime)
{
    ASSERT_EQ(tool({"fault", dir, "timing", "1"}), 0);
    connect();
    const auto t0 = Clock::now();
    ASSERT_EQ(lib.DownloadFile(file("a.bin", pattern(384, 4)).c_str(), 0x08000000), 0);
    EXPECT_GE(secondsSince(t0), 3 * kPageErase + 192 * kHalfWord);
    const auto t1 = Clock::now();
    ASSERT_EQ(lib.EraseChip(), 0);
    EXPECT_GE(secondsSince(t1), kMassErase);
}

TEST_F(SimTiming, CallBlocksSleepsTheNamedFunctionOnly)
{
    const std::string before = readText(dir + "/SimTarget.xml");
    struct Bad {
        const char *function, *seconds;
    } bad[] = {{"JLINKARM_NoSuchCall", "1"}, {"ReadMem", "1"},
               {"JLINKARM_ReadMem", "-1"},   {"JLINKARM_ReadMem", "x"},
               {"JLINKARM_ReadMem", ""},     {"JLINKARM_ReadMem", "4000"}};
    for (const Bad &b : bad)
        EXPECT_EQ(tool({"fault", dir, "call-blocks", b.function, b.seconds}), 2) << b.function;
    EXPECT_EQ(tool({"fault", dir, "call-blocks", "JLINKARM_ReadMem"}), 2);
    EXPECT_EQ(readText(dir + "/SimTarget.xml"), before);

    ASSERT_EQ(tool({"fault", dir, "call-blocks", "JLINKARM_ReadMem", "0.5"}), 0);
    connect();
    std::vector<uint8_t> buf(64);
    ASSERT_EQ(lib.WriteMem(0x20000000, 4, buf.data()), 4);
    EXPECT_EQ(lib.stat("calls.sim.blocked_calls"), 0) << "other calls go through";
    const auto t0 = Clock::now();
    ASSERT_EQ(lib.ReadMem(0x20000000, 64, buf.data()), 0);
    EXPECT_GE(secondsSince(t0), 0.5);
    EXPECT_EQ(lib.stat("calls.sim.blocked_calls"), 1);
    lib.Close();

    // Open itself can block; 0 switches the knob off.
    ASSERT_EQ(tool({"fault", dir, "call-blocks", "JLINKARM_Open", "0.3"}), 0);
    const auto t1 = Clock::now();
    EXPECT_EQ(lib.Open(), nullptr);
    EXPECT_GE(secondsSince(t1), 0.3);
    lib.Close();
    ASSERT_EQ(tool({"fault", dir, "call-blocks", "JLINKARM_Open", "0"}), 0);
    connect();
    const long blocked = lib.stat("calls.sim.blocked_calls");
    ASSERT_EQ(lib.ReadMem(0x20000000, 64, buf.data()), 0);
    EXPECT_EQ(lib.stat("calls.sim.blocked_calls"), blocked);
}

} // namespace
