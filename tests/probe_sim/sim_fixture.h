// The library loaded from a fresh simulated installation for each test, removed after it.
#pragma once

#include "simlib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace simtest
{

class SimInstallationTest : public ::testing::Test
{
protected:
    std::string dir;
    SimLib lib;

    void open(const std::string &chip, bool withMaker = true)
    {
        dir = makeInstallation(chip, withMaker);
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(lib.load(dir)) << lib.missing;
        lib.SetErrorOutHandler(onError);
        clearErrors();
    }
    void TearDown() override
    {
        if (lib.Close)
            lib.Close();
        if (!dir.empty())
            std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
    }
    // Runs zelvo-simtool with these arguments; its exit code.
    int tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), ZELVO_SIM_TOOL);
        return runProgram(args);
    }
    // A file with that content next to the installation folder; its path.
    std::string file(const std::string &name, const std::vector<uint8_t> &data)
    {
        std::string p = std::filesystem::path(dir).parent_path().string() + "/" + name;
        writeText(p, std::string(data.begin(), data.end()));
        return p;
    }
};

} // namespace simtest
