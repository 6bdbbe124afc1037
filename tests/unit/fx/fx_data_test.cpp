/*
 * Checks the fixed effect tables and the helpers that turn names into store keys or split a link
 * into path elements. initFxData fills the maps, so it runs before the first lookup. The cases
 * then pin insert numbers, link node numbers and key texts, with unusable input giving an empty
 * result.
 */
#include "fx/fx_data.h"

#include <gtest/gtest.h>

namespace {

TEST(FxData, MapsAndKeys) {
  fx::initFxData();
  EXPECT_EQ(fx::fxInsertMap.size(), 9u);
  EXPECT_EQ(fx::fxInsertMap.at("off"), 0);
  EXPECT_EQ(fx::fxInsertMap.at("reverb1"), 1);
  EXPECT_EQ(fx::fxInsertMap.at("geq2"), 8);
  EXPECT_EQ(fx::fxLinkMap.size(), 36u);
  // These samples pin the ends of the node ranges: ch1 to ch16 are 1 to 16, st1 and st2 17 and 18,
  // the buses 19 to 26, masterlr 27, the effects 28 to 35. With off as 0 that makes the 36
  // entries.
  for (const auto& [name, node] : std::vector<std::pair<std::string, int>>{{"off", 0},
                                                                           {"ch1", 1},
                                                                           {"ch16", 16},
                                                                           {"st1", 17},
                                                                           {"st2", 18},
                                                                           {"bus1", 19},
                                                                           {"bus8", 26},
                                                                           {"masterlr", 27},
                                                                           {"reverb1", 28},
                                                                           {"geq1", 31},
                                                                           {"reverb2", 32},
                                                                           {"geq2", 35}})
    EXPECT_EQ(fx::fxLinkMap.at(name), node) << name;

  EXPECT_EQ(fx::genModInsertKey("ch3", "insertSlot1"), "/_ch3/_input/insertSlot1");
  EXPECT_EQ(fx::genModInsertKey("", "insertSlot1"), "");
  EXPECT_EQ(fx::genModInsertKey("ch3", ""), "");
  // The effect's trailing digit stays in the module part only: geq2 gives _geq2, then _geq and
  // geqLink.
  EXPECT_EQ(fx::genFxLinkKey("geq2"), "/_geq2/_geq/geqLink");
  EXPECT_EQ(fx::genFxLinkKey("modulation1"), "/_modulation1/_modulation/modulationLink");
  EXPECT_EQ(fx::genFxLinkKey("off"), "");
  EXPECT_EQ(fx::genFxLinkKey(""), "");
  EXPECT_EQ(fx::insertModules().size(), 27u);
}

TEST(FxData, LinkPathElements) {
  using V = std::vector<std::string>;
  // An element is a slash plus the accepted characters after it. Text before the first slash is
  // dropped, and '-' or '.' ends an element, so "/ch-3/s" yields "/ch" and "/s".
  const std::pair<std::string, V> cases[] = {
      {"/ch3/insertSlot1", {"/ch3", "/insertSlot1"}},
      {"off", {}},
      {"", {}},
      {"/", {"/"}},
      {"//a", {"/", "/a"}},
      {"x/bus_2+|/y.z", {"/bus_2+|", "/y"}},
      {"/ch-3/s", {"/ch", "/s"}},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(fx::linkPathElements(link), expected) << link;
}

}  // namespace
