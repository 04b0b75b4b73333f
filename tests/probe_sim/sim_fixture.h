// The library loaded from a fresh simulated installation for each test, removed after it.
#pragma once

#include "simlib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
};

} // namespace simtest
