/*
 * Fixes the JSON form of the library names, six lists of sixteen strings in a set order, and how
 * far decoding repairs a text before refusing it.
 */
#include <gtest/gtest.h>

#include "scene/lib_name.h"

namespace {

TEST(LibName, FreshFileHasSixListsInFieldOrder) {
  // The whole text is compared, so a changed key order or an added space fails too.
  const std::string empty16 = R"(["","","","","","","","","","","","","","","",""])";
  EXPECT_EQ(scene::EncodeLibName(scene::LibName{}), R"({"PeqLib":)" + empty16 + R"(,"DynLib":)" + empty16 +
                                                        R"(,"RevLib":)" + empty16 + R"(,"ModLib":)" + empty16 +
                                                        R"(,"DelayLib":)" + empty16 + R"(,"GeqLib":)" + empty16 + "}");
}

TEST(LibName, DecodeRoundTripAndRepair) {
  scene::LibName names;
  names.PeqLib[0] = "Vocal";
  names.GeqLib[15] = "Room";
  std::string error;
  auto back = scene::DecodeLibName(scene::EncodeLibName(names), &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PeqLib[0], "Vocal");
  EXPECT_EQ(back->GeqLib[15], "Room");

  // Short and long lists are cut or padded; keys match without case.
  auto repaired =
      scene::DecodeLibName(R"({"peqlib":["a","b"],"DynLib":[)" + std::string(R"("x",)") +
                               R"("1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16"]})",
                           &error);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->PeqLib[1], "b");
  EXPECT_EQ(repaired->PeqLib[2], "");
  EXPECT_EQ(repaired->DynLib[0], "x");
  // Of the seventeen entries "x" takes index 0, so "15" lands at index 15 and "16" is cut off.
  EXPECT_EQ(repaired->DynLib[15], "15");
}

TEST(LibName, UndecodableTextsAreRefused) {
  // Some texts do not parse, "[]" is no object, and the others hold a string instead of a list or
  // numbers instead of strings. Unlike a wrong length, none of these is repaired.
  const char* broken[] = {"", "{", "[]", R"({"PeqLib":"name"})", R"({"PeqLib":[1,2]})", "not json"};
  for (const char* text : broken) {
    std::string error;
    EXPECT_FALSE(scene::DecodeLibName(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
