#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../data/store_fixture.h"
#include "mqtt/publish.h"
#include "msg/ui_event_parse.h"
#include "msg/value_requests.h"
#include "service/cb_stat.h"

namespace {

class ValueRequestTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    service::cbStat = {};
    while (mqtt::ChanPublish.TryPop()) {
    }
  }
  void TearDown() override { service::cbStat = {}; }

  // Sends a request and returns {topic, decoded reply}.
  std::pair<std::string, nlohmann::ordered_json> ask(const char* type, const std::string& payload) {
    msg::UiRequestEvent request;
    EXPECT_TRUE(msg::UnmarshalRequestEvent({type, std::string("/client/app1") + type + "/", "", payload}, request));
    if (std::string(type) == "/dataRequest") {
      msg::DataRequestHandle(request);
    } else {
      msg::StatusRequestHandle(request);
    }
    auto sent = mqtt::ChanPublish.TryPop();
    EXPECT_TRUE(sent);
    return {sent->topic, nlohmann::ordered_json::parse(sent->payload)};
  }
};

std::string entry(const char* module, const char* sub, const char* para) {
  return nlohmann::json{{"ModuleName", module}, {"SubModuleName", sub}, {"ParaName", para}}.dump();
}

TEST_F(ValueRequestTest, DataRequestByUiKey) {
  data::DataKVMap["/_ch1/_input/mute"] = "1";
  auto [topic, reply] = ask("/dataRequest", R"({"ResponseTopic":"r1","Para":[)" + entry("ch1", "inputTiny", "mute") +
                                                 "," + entry("system", "default", "sampleRate") + "," +
                                                 entry("ch99", "x", "y") + "]}");
  EXPECT_EQ(topic, "/dm/app1/dataResponse/r1");
  EXPECT_EQ(reply["ResponseTopic"], "r1");
  ASSERT_EQ(reply["Para"].size(), 3u);
  EXPECT_EQ(reply["Para"][0]["Value"], "1");
  EXPECT_EQ(reply["Para"][1]["Value"], "");  // system keys have no UI alias
  EXPECT_EQ(reply["Para"][2]["Value"], "");
  EXPECT_EQ(reply["Para"][0].dump(), R"({"ModuleName":"ch1","SubModuleName":"inputTiny","ParaName":"mute","Value":"1"})");
}

TEST_F(ValueRequestTest, StatusRequestByDataKey) {
  auto [topic, reply] =
      ask("/statusRequest", R"({"ResponseTopic":"s","Para":[)" + entry("system", "default", "sampleRate") + "]}");
  EXPECT_EQ(topic, "/dm/app1/statusResponse/s");
  EXPECT_EQ(reply["Para"][0]["Value"], "48");
}

TEST_F(ValueRequestTest, ThreeStateMute) {
  const std::string req = R"({"ResponseTopic":"m","Para":[)" + entry("ch3", "output", "mute") + "]}";
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "0");
  service::cbStat.MuteGroupMask[2] = 1;
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "2");
  EXPECT_EQ(ask("/statusRequest", req).second["Para"][0]["Value"], "0");
  service::cbStat.MuteGroupMask[2] = 0;
  service::cbStat.MuteVcaMask[2] = 1u << 4;
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "2");
  data::DataKVMap["/_ch3/_output/mute"] = "1";
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "1");
}

TEST_F(ValueRequestTest, PayloadThatIsNotJsonGetsAnEmptyReply) {
  auto [topic, reply] = ask("/dataRequest", "nonsense");
  EXPECT_EQ(topic, "/dm/app1/dataResponse/");
  EXPECT_EQ(reply.dump(), R"({"ResponseTopic":"","Para":null})");
  EXPECT_EQ(ask("/dataRequest", R"({"ResponseTopic":"e","Para":[]})").second["Para"], nlohmann::ordered_json::array());
}

}  // namespace
