// The store built as at start-up, the insert maps filled, and every queue the
// insert and routing code writes recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../data/store_fixture.h"
#include "../support/queue_recorder.h"
#include "dsp/queues.h"
#include "fx/fx_data.h"
#include "mqtt/publish.h"
#include "mqttBroker/client_list.h"

// Link parameters of the effects (DSP module 256 or 257, kind offset).
inline constexpr int kReverb1Link = 16777216;
inline constexpr int kDelay2Link = 16842784;

class FxTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fx::initFxData();
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
    mqttBroker::SetClientTopics("dm", {"/client/+/dataChange/+/+/+"});
    mqttBroker::SetClientTopics("app1", {"/dm/app1/dataChange/+/+/+", "/dm/app1/command/+/+/+"});
    forget();
  }
  void TearDown() override {
    forget();
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
  }
  void forget() {
    dsp.Take();
    uiData.Take();
    uiCmds.Take();
    published.Take();
  }

  // Topics and payloads published to app1 that are not the Tiny views.
  std::vector<std::pair<std::string, std::string>> publishedToApp1() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : published.Take())
      if (p.topic.rfind("/dm/app1/", 0) == 0) out.emplace_back(p.topic, p.payload);
    return out;
  }

  testsupport::QueueRecorder<decltype(dsp::ChanWriteDspCmd)> dsp{dsp::ChanWriteDspCmd};
  testsupport::QueueRecorder<decltype(dsp::ChanWriteUiData)> uiData{dsp::ChanWriteUiData};
  testsupport::QueueRecorder<decltype(dsp::ChanWriteUiCmd)> uiCmds{dsp::ChanWriteUiCmd};
  testsupport::QueueRecorder<decltype(mqtt::ChanPublish)> published{mqtt::ChanPublish};
};

// DSP commands compare as (parameter, value) pairs, so failures print readably.
inline std::vector<std::pair<int, double>> pairs(const std::vector<dsp::DspCmd>& cmds) {
  std::vector<std::pair<int, double>> out;
  for (const auto& c : cmds) out.emplace_back(c.Par, c.Value);
  return out;
}

// Insert entry of a module: DSP module number * 65536 + 1325.
inline int insertEntry(int dspModule) { return dspModule * 65536 + 1325; }
