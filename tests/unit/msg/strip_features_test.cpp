#include "msg/strip_features.h"

#include <gtest/gtest.h>

namespace {

// A step installed already is not replaced; removing it (an empty step)
// frees the place again.
TEST(StripSteps, SecondInstallationIsRefused) {
  std::vector<std::string> ran;
  const auto step = [&](const char* name) { return [&ran, name](const msg::UiEventParsed&) { ran.push_back(name); }; };
  const auto member = &msg::StripSteps::SwitchChannelLink;
  EXPECT_TRUE(msg::InstallStripStep<msg::EventStep>(member, step("first"), "test"));
  EXPECT_FALSE(msg::InstallStripStep<msg::EventStep>(member, step("second"), "test"));
  msg::SwitchChannelLink({});
  EXPECT_EQ(ran, std::vector<std::string>{"first"});

  EXPECT_TRUE(msg::InstallStripStep<msg::EventStep>(member, nullptr, "test"));
  msg::SwitchChannelLink({});
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

}  // namespace
