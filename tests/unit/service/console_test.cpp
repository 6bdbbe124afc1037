/*
 * Feeds text lines to the console handler and checks their effect where it lands: a command on the
 * shared DSP queue, an entry in the key-value store, or text in the info log.
 */
#include "service/console.h"

#include <gtest/gtest.h>

#include "../data/store_fixture.h"
#include "../support/log_capture.h"
#include "data/store.h"
#include "dsp/queues.h"

namespace {

class ConsoleTest : public StoreTest {
 protected:
  // The queue outlives a test, so a command left behind would be popped by the next one.
  void TearDown() override {
    while (dsp::ChanWriteDspCmd.TryPop()) {
    }
  }
};

TEST_F(ConsoleTest, SetDspQueuesTheParameter) {
  // Par holds the first number above the low 16 bits: 274 * 65536 + 4 = 17956868. Words that are
  // not numbers count as 0.
  const std::tuple<const char*, int, float> cases[] = {
      {"setDsp 274 4 0", 17956868, 0.0f},
      {"setDsp 0 1324 -10.5", 1324, -10.5f},
      {"setDsp x y z", 0, 0.0f},
      {"setDsp 1 2 0.1", 65538, 0.1f},
  };
  for (const auto& [line, par, value] : cases) {
    service::HandleConsoleLine(line);
    auto cmd = dsp::ChanWriteDspCmd.TryPop();
    ASSERT_TRUE(cmd) << line;
    EXPECT_EQ(cmd->Par, par) << line;
    // The value passes through float, so 0.1 arrives as 0.1f widened to double, which differs from
    // the double 0.1.
    EXPECT_EQ(cmd->Value, static_cast<double>(value)) << line;
  }
  service::HandleConsoleLine("setDsp 274 4");   // an argument short: ignored
  service::HandleConsoleLine("setDsp  274 4");  // two blanks make an empty module word
  auto cmd = dsp::ChanWriteDspCmd.TryPop();
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->Par, 274);
  EXPECT_FALSE(dsp::ChanWriteDspCmd.TryPop());
}

TEST_F(ConsoleTest, DataCommands) {
  testsupport::LogCapture log(logger::InfoLogger);
  service::HandleConsoleLine("setData /_ch1/_output/fader -12\n");
  EXPECT_EQ(data::DataKVMap.at("/_ch1/_output/fader"), "-12");
  service::HandleConsoleLine("getData /_no/_such/key");
  service::HandleConsoleLine("frobnicate a b");
  const std::string text = log.Text();
  EXPECT_NE(text.find("Set data /_ch1/_output/fader -12\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Get data /_no/_such/key \n"), std::string::npos) << text;
}

}  // namespace
