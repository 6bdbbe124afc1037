#include <gtest/gtest.h>

#include "../support/log_capture.h"
#include "msg/command_handlers.h"

namespace {

msg::UiEventParsed eventFor(const std::string& module, const std::string& submodule) {
  msg::UiEventParsed event;
  event.Module = module;
  event.Submodule = submodule;
  event.Para = "/x";
  return event;
}

// Rows of one pair run in the order registered; a second installation by the
// same owner is refused and logged, so nothing runs twice.
TEST(CommandTable, RowsRunInRegistrationOrderAndAreInstalledOnce) {
  std::vector<std::string> ran;
  EXPECT_TRUE(msg::RegisterCommandHandler("first", "/_test", "/_order", [&](auto&) { ran.push_back("first"); }));
  EXPECT_TRUE(msg::RegisterCommandHandler("second", "/_test", "/_order", [&](auto&) { ran.push_back("second"); }));
  testsupport::LogCapture errors(logger::ErrorLogger);
  EXPECT_FALSE(msg::RegisterCommandHandler("first", "/_test", "/_order", [&](auto&) { ran.push_back("again"); }));
  EXPECT_NE(errors.Text().find("Command rows installed twice, refused: first /_test/_order"), std::string::npos);
  // The same owner may own rows of another pair.
  EXPECT_TRUE(msg::RegisterCommandHandler("first", "/_test", "/_other", [&](auto&) { ran.push_back("other"); }));

  msg::RunCommandHandler(eventFor("/_test", "/_order"));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
