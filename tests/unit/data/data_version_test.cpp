/*
 * Checks how a version text is split into parts and which versions are accepted for stored data.
 */
#include <gtest/gtest.h>

#include "data/data_version.h"

namespace {

TEST(DataVersion, Parts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(data::VersionParts("1.0"), (V{"1", "0"}));
  EXPECT_EQ(data::VersionParts("1.10"), (V{"1", "10"}));
  EXPECT_EQ(data::VersionParts("v1.0"), (V{"", "1", "0"}));
  EXPECT_EQ(data::VersionParts(""), (V{""}));
  EXPECT_EQ(data::VersionParts("1..0"), (V{"1", "", "0"}));
}

TEST(DataVersion, Acceptance) {
  // Accepted versions have exactly two numeric parts and a first part of at least 1. 99999999999
  // exceeds a 32-bit int and must still pass.
  const std::pair<const char*, bool> cases[] = {
      {"1.0", true},   {"1.5", true}, {"2.0", true},    {"1.10", true},  {"99999999999.0", true},
      {"0.9", false},  {"1", false},  {"1.0.1", false}, {"v1.0", false}, {"", false},
      {"1.0x", false}, {"x", false},  {"é1.0", false},
  };
  for (const auto& [ver, ok] : cases) EXPECT_EQ(data::DataVerCheck(ver), ok) << ver;
}

}  // namespace
