/*
 * Checks that the environment names a folder holding firebird.conf, and that a TempDir can be
 * written, read and then disappears with its scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_env.h"

using namespace brl::test;

TEST(TestEnv, PointsAtProjectFirebirdRoot) {
    const char* fb = std::getenv("FIREBIRD");
    ASSERT_NE(fb, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(fb) / "firebird.conf"));
}

TEST(TestEnv, TempDirIsRemoved) {
    std::filesystem::path p;
    {
        TempDir d;
        // Copied out, because path() returns a reference that dies with d.
        p = d.path();
        WriteFile(d / "a.txt", "x");
        EXPECT_EQ(ReadFile(d / "a.txt"), "x");
    }
    EXPECT_FALSE(std::filesystem::exists(p));
}
