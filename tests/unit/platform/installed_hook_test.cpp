/*
 * Checks that an InstalledHook holds one function at a time: a second Install returns false and
 * keeps the first, and Install(nullptr) makes room again.
 */
#include "platform/installed_hook.h"

#include <gtest/gtest.h>

namespace {

TEST(InstalledHook, SecondInstallationIsRefusedUntilTheFirstIsRemoved) {
  platform::InstalledHook<int()> hook;
  EXPECT_FALSE(hook.Get());
  EXPECT_TRUE(hook.Install([] { return 1; }));
  EXPECT_FALSE(hook.Install([] { return 2; }));
  EXPECT_EQ(hook.Get()(), 1);
  EXPECT_TRUE(hook.Install(nullptr));
  EXPECT_FALSE(hook.Get());
  EXPECT_TRUE(hook.Install([] { return 3; }));
  EXPECT_EQ(hook.Get()(), 3);
}

}  // namespace
