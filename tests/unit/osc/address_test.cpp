/*
 * Checks the two ways of naming several keys over OSC. Filters work on whole levels, with "+" for
 * one level and "#" for the rest, while patterns use OSC's wildcards inside a level. Each kind has
 * a matcher and a separate validity check, and the tests run them independently.
 */
#include <gtest/gtest.h>

#include "osc/address.h"

namespace osc_address_test {

// The levels must come out even unless "#" closes the filter, so "/+/+" does not match a key of
// three levels. A wildcard must fill its level: "/a+/b" is invalid here, unlike in the rights
// file.
TEST(OscAddress, FiltersMatchWholeLevelsWithPlusAndHash) {
  struct Case {
    const char* filter;
    const char* key;
    bool matches;
  };
  const Case cases[] = {
      {"#", "/_ch1/_output/fader", true},
      {"/_ch1/#", "/_ch1/_output/fader", true},
      {"/_ch1/+/fader", "/_ch1/_output/fader", true},
      {"/+/_output/mute", "/_bus3/_output/mute", true},
      {"/_ch1/_output/fader", "/_ch1/_output/fader", true},
      {"/_ch1/+/fader", "/_ch10/_output/fader", false},
      {"/_ch1/_output", "/_ch1/_output/fader", false},
      {"/_ch1/_output/fader/x", "/_ch1/_output/fader", false},
      {"/+/+", "/_ch1/_output/fader", false},
  };
  for (const auto& c : cases) EXPECT_EQ(osc::FilterMatches(c.filter, c.key), c.matches) << c.filter << " " << c.key;
  for (const char* bad : {"", "_ch1/#", "/#/x", "/a+/b", "/a#"}) EXPECT_FALSE(osc::ValidFilter(bad)) << bad;
  for (const char* good : {"#", "/_ch1/#", "/+/_output/mute"}) EXPECT_TRUE(osc::ValidFilter(good)) << good;
}

TEST(OscAddress, PatternsMatchInOneLevel) {
  struct Case {
    const char* pattern;
    const char* key;
    bool matches;
  };
  // In the last row the key ends in "c", so no split of its a's among the stars can match. A
  // matcher that tried each split in turn would take very long to say so.
  const Case cases[] = {
      {"/_ch*/_output/mute", "/_ch12/_output/mute", true},
      {"/_ch?/_output/mute", "/_ch3/_output/mute", true},
      {"/_ch?/_output/mute", "/_ch12/_output/mute", false},
      {"/_ch[1-3]/_output/mute", "/_ch2/_output/mute", true},
      {"/_ch[!1-3]/_output/mute", "/_ch2/_output/mute", false},
      {"/_ch{1,12}/_output/mute", "/_ch12/_output/mute", true},
      {"/_ch{1,12}/_output/mute", "/_ch2/_output/mute", false},
      {"/_ch1/_output/*", "/_ch1/_output/fader", true},
      {"/_ch1/*", "/_ch1/_output/fader", false},
      {"/*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
  };
  for (const auto& c : cases) EXPECT_EQ(osc::PatternMatches(c.pattern, c.key), c.matches) << c.pattern << " " << c.key;
  // Refused are wildcards in two levels, unclosed or nested brackets, a second brace group, and a
  // closing bracket without an opening one.
  for (const char* bad : {"/_ch*/_output/*", "/_ch[1/x", "/_ch{1,{2}}/x", "/_ch{1}{2}/x", "/a]/b"})
    EXPECT_FALSE(osc::ValidPattern(bad)) << bad;
  EXPECT_TRUE(osc::ValidPattern("/_ch{1,2}/_output/mute"));
}

}  // namespace osc_address_test
