/*
 * Drives the supervision logic by hand and checks when it reboots the board, restarts the app or
 * exports to a USB stick. Status reports change the global supervision state, and DaemonTick then
 * advances its timers by 100 ms a call, so the tests count ticks instead of waiting. Stub programs
 * below a temporary root take the place of the real ones, and their lines in calls.log show what
 * was started. The state outlives a test, so the fixture resets it before and after.
 */
#include "service/supervision.h"

#include <gtest/gtest.h>

#include "../data/store_fixture.h"
#include "../support/temp_board_root.h"
#include "data/state_lock.h"
#include "dsp/queues.h"
#include "system_state/supervision_state.h"
#include "system_state/ui_reports.h"

namespace {

using system_state::supervision;

// Each stub program records its runs in calls.log under the root.
class SupervisionTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // $0 is the stub's own path, so the directory above it is the root that holds calls.log. The
    // arguments are recorded too, which is how a script handed to sh, such as restartApp.sh, can
    // be counted.
    for (const char* program : {"reboot", "sh"})
      root.WriteProgram(program, "echo \"$0 $@\" >> \"$(dirname \"$0\")/../calls.log\"");
    // Writing this file makes the directory in which dspBootedFlag and appRestartTimes are
    // expected.
    root.Write("/data/local/tmp/data/.keep", "");
    resetState();
  }
  void TearDown() override {
    resetState();
    while (dsp::ChanWriteUiCmd.TryPop()) {
    }
  }
  void resetState() {
    auto& s = supervision;
    s.isDspBooted = s.isUiReady = s.isAudioReady = s.isExternalScriptExcuted = false;
    s.daemonCnt = s.meterThreadTimeout = s.dspBootCnt = s.dspBootTimeout = s.keepAliveCnt = s.appRestartTimes = 0;
    std::lock_guard lock(s.recentAppRestartsMu);
    s.recentAppRestarts.clear();
  }
  // Counts matches anywhere in the log, in arguments as well as program names; an absent log reads
  // as empty and gives 0.
  int runs(const std::string& what) const {
    const std::string log = root.Read("/calls.log");
    int n = 0;
    for (size_t pos = log.find(what); pos != std::string::npos; pos = log.find(what, pos + 1)) ++n;
    return n;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) service::DaemonTick();
  }
  void report(const char* status) {
    // The guard ends with this call, so the ticks that follow run without the mixer state lock.
    data::MixerStateGuard guard(data::MixerStateMutex);
    system_state::OnSysStat(status);
  }

  testsupport::TempBoardRoot root;
};

TEST_F(SupervisionTest, TenBootAttemptsRebootOnTheNextTick) {
  for (int i = 0; i < 10; ++i) report("dspBoot");
  ticks(1);
  EXPECT_EQ(runs("reboot"), 1);
  // The reboot sets the count back to 0, so the five ticks below do not start a second one.
  EXPECT_EQ(supervision.dspBootCnt, 0);
  ticks(5);
  EXPECT_EQ(runs("reboot"), 1);
}

TEST_F(SupervisionTest, BootTimeAccumulatesAcrossAttempts) {
  report("dspBoot");
  ticks(30);  // 3 s, then the DSP boots
  report("dspBooted");
  EXPECT_EQ(supervision.dspBootTimeout, 3000);
  EXPECT_EQ(root.Read("/data/local/tmp/data/dspBootedFlag"), "1");
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/dspBooted"), "1");
  supervision.isUiReady = true;  // keep the no-UI watch out of this case
  report("dspBoot");
  // The 3000 ms of the first attempt are kept, so these 50 ticks bring the total to 8000 ms, which
  // does not yet reboot.
  ticks(50);
  EXPECT_EQ(runs("reboot"), 0);
  ticks(1);  // 8.1 s in all
  EXPECT_EQ(runs("reboot"), 1);
}

TEST_F(SupervisionTest, KeepAliveTimeoutRestartsTheAppOnce) {
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    system_state::OnUiReady();
  }
  EXPECT_EQ(root.Read("/data/local/tmp/data/appRestartTimes"), "1");
  // 100 ticks are 10 s without a keep-alive and still pass; tick 101 restarts the app.
  ticks(100);
  EXPECT_EQ(runs("restartApp.sh"), 0);
  ticks(1);
  EXPECT_EQ(runs("restartApp.sh"), 1);
  ticks(300);  // the UI is no longer ready: nothing counts until the next uiReady
  EXPECT_EQ(runs("restartApp.sh"), 1);
  system_state::OnKeepAlive();
  EXPECT_EQ(supervision.keepAliveCnt, 0);
}

TEST_F(SupervisionTest, FourRestartsInTheWindowDropTheAutoSaveAndReboot) {
  root.Write("/data/local/tmp/autoSave", "{}");
  // Three restarts in quick succession leave the auto-save alone; the fourth removes it and
  // reboots.
  for (int i = 0; i < 3; ++i) service::RestartApp(false);
  EXPECT_TRUE(root.Exists("/data/local/tmp/autoSave"));
  EXPECT_EQ(runs("reboot"), 0);
  service::RestartApp(false);
  EXPECT_FALSE(root.Exists("/data/local/tmp/autoSave"));
  EXPECT_EQ(runs("reboot"), 1);
  EXPECT_EQ(runs("restartApp.sh"), 4);  // the restart still happens
}

TEST_F(SupervisionTest, RestartWithDspRebootClearsTheBootState) {
  root.Write("/sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data", "1");
  report("dspBooted");
  service::RestartApp(true);
  EXPECT_FALSE(supervision.isDspBooted);
  EXPECT_FALSE(root.Exists("/data/local/tmp/data/dspBootedFlag"));
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/dspBooted"), "0");
  EXPECT_EQ(root.Read("/sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data"), "0");
}

TEST_F(SupervisionTest, NoUiTwelveSecondsAfterDspBootReboots) {
  report("dspBooted");
  // 120 ticks are exactly 12 s; the reboot needs one tick more.
  ticks(120);
  EXPECT_EQ(runs("reboot"), 0);
  ticks(1);
  EXPECT_EQ(runs("reboot"), 1);
}

TEST_F(SupervisionTest, UsbMarkerExportsOncePerStick) {
  root.WriteProgram("sync", "true");
  root.Write("/mnt/usbhost1/exportAllDataToStorage", "");
  root.Write("/data/local/tmp/libName", "{}");
  // Several ticks pass so that a repeated export would show as a second message on the UI queue.
  ticks(3);
  EXPECT_TRUE(root.Exists("/mnt/usbhost1/export.zip"));
  auto cmd = dsp::ChanWriteUiCmd.TryPop();
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->Value, "All data exported to USB storage");
  EXPECT_FALSE(dsp::ChanWriteUiCmd.TryPop());
}

}  // namespace
