/*
 * Checks how an IPv4 source address gets its OSC access and its login, and how both lists are read
 * from the settings. ParseCidr turns text into a network, and AccessOf and UserOf search a list of
 * networks, where the longest matching prefix decides. DecodeOscConfig builds those lists from
 * JSON and notes in Problems what it could not use.
 */
#include <gtest/gtest.h>

#include "osc/access.h"
#include "osc/osc_config.h"

namespace osc_access_test {

// An address without a prefix length is a network of one host, so its Address is the address
// itself. The text must be valid, as the result is used unchecked.
uint32_t ip(const char* text) { return osc::ParseCidr(text)->Address; }

TEST(OscAccess, NetworksParseAndTheMostSpecificEntryDecides) {
  for (const char* bad : {"", "1.2.3", "1.2.3.4/33", "1.2.3.4/", "1.2.3.4/x", "::1", "1.2.3.4/24x"})
    EXPECT_FALSE(osc::ParseCidr(bad)) << bad;
  EXPECT_EQ(osc::ParseCidr("192.168.1.77/24")->Address, ip("192.168.1.0"));

  const std::vector<osc::AllowEntry> list = {{*osc::ParseCidr("10.0.0.0/8"), osc::Access::Control},
                                             {*osc::ParseCidr("10.1.0.0/16"), osc::Access::Read},
                                             {*osc::ParseCidr("10.1.2.3"), osc::Access::None}};
  EXPECT_EQ(osc::AccessOf(list, ip("10.9.9.9")), osc::Access::Control);
  EXPECT_EQ(osc::AccessOf(list, ip("10.1.9.9")), osc::Access::Read);
  EXPECT_EQ(osc::AccessOf(list, ip("10.1.2.3")), osc::Access::None);
  EXPECT_EQ(osc::AccessOf(list, ip("11.0.0.1")), osc::Access::None);
  EXPECT_EQ(osc::AccessOf(osc::DefaultAllowList(), ip("127.0.0.1")), osc::Access::Control);

  const std::vector<osc::UserEntry> users = {{*osc::ParseCidr("10.0.0.0/8"), "engineer"},
                                             {*osc::ParseCidr("10.0.0.5"), "guest"}};
  EXPECT_EQ(osc::UserOf(users, ip("10.0.0.5")), "guest");
  EXPECT_EQ(osc::UserOf(users, ip("10.0.0.6")), "engineer");
  EXPECT_EQ(osc::UserOf(users, ip("192.168.0.1")), std::nullopt);
}

TEST(OscConfig, OffByDefaultAndBadEntriesAreLeftOutWithAReason) {
  const auto none = osc::DecodeOscConfig("{}");
  EXPECT_FALSE(none.Enable);
  EXPECT_EQ(none.Port, 10023);
  EXPECT_FALSE(none.Allow);

  // The four problems are the bad network, the unknown access "admin", the entry that is no
  // object, and the user entry without a user. The good entries beside them are kept.
  const auto cfg = osc::DecodeOscConfig(R"({"oscenable": true, "OscPort": 9000,
    "OscAllow": [{"cidr": "10.0.0.0/8", "access": "read"}, {"cidr": "bad", "access": "read"},
                 {"cidr": "10.0.0.1", "access": "admin"}, 7],
    "OscUsers": [{"cidr": "10.0.0.0/8", "user": "guest"}, {"cidr": "10.0.0.2"}]})");
  EXPECT_TRUE(cfg.Enable);
  EXPECT_EQ(cfg.Port, 9000);
  ASSERT_TRUE(cfg.Allow);
  ASSERT_EQ(cfg.Allow->size(), 1u);
  EXPECT_EQ((*cfg.Allow)[0].Grants, osc::Access::Read);
  ASSERT_EQ(cfg.Users.size(), 1u);
  EXPECT_EQ(cfg.Users[0].User, "guest");
  EXPECT_EQ(cfg.Problems.size(), 4u);

  // A value of the wrong type or range falls back to its default with one problem noted: 70000
  // does not fit a 16-bit port, and the number 1 is not taken for true.
  for (const char* bad : {R"({"OscPort": 70000})", R"({"OscPort": "10023"})", R"({"OscEnable": 1})"}) {
    const auto c = osc::DecodeOscConfig(bad);
    EXPECT_FALSE(c.Enable) << bad;
    EXPECT_EQ(c.Port, 10023) << bad;
    EXPECT_EQ(c.Problems.size(), 1u) << bad;
  }
}

}  // namespace osc_access_test
