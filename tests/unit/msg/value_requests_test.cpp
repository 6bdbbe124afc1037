/*
 * Checks data and status requests from their JSON payload to the reply waiting in the publish
 * queue. A request is unmarshalled, given to the handler of its type, and the reply is popped
 * straight after, so a handler has to queue it before it returns. Values come from
 * data::DataKVMap, and the mute of a strip also from the masks in surface::cbStat. The queue and
 * those masks outlive a test, so the fixture clears them first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../data/store_fixture.h"
#include "../support/surface_state_rows.h"
#include "mqtt/publish.h"
#include "msg/ui_event_parse.h"
#include "msg/value_requests.h"
#include "surface/cb_stat.h"

namespace {

class ValueRequestTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testsupport::InstallSurfaceStateRows();
    surface::cbStat = {};
    // A message left over from the setup or from an earlier test would otherwise be popped as the
    // reply to the first request.
    while (mqtt::ChanPublish.TryPop()) {
    }
  }
  void TearDown() override { surface::cbStat = {}; }

  // Sends a request and returns {topic, decoded reply}.
  std::pair<std::string, nlohmann::ordered_json> ask(const char* type, const std::string& payload) {
    // The topic is built from the type, as in "/client/app1/dataRequest/". A type other than
    // "/dataRequest" goes to the status handler.
    msg::UiRequestEvent request;
    EXPECT_TRUE(msg::UnmarshalRequestEvent({type, std::string("/client/app1") + type + "/", "", payload}, request));
    if (std::string(type) == "/dataRequest") {
      msg::DataRequestHandle(request);
    } else {
      msg::StatusRequestHandle(request);
    }
    auto sent = mqtt::ChanPublish.TryPop();
    EXPECT_TRUE(sent);
    // ordered_json keeps the fields as they were sent, so the tests that compare dump() also check
    // the order of the fields.
    return {sent->topic, nlohmann::ordered_json::parse(sent->payload)};
  }
};

// nlohmann::json sorts fields by name, so ParaName comes before SubModuleName in the request. The
// reply has its own order, whatever the request used.
std::string entry(const char* module, const char* sub, const char* para) {
  return nlohmann::json{{"ModuleName", module}, {"SubModuleName", sub}, {"ParaName", para}}.dump();
}

// A data request uses the UI's names: "inputTiny" of ch1 is answered from "/_ch1/_input/mute", and
// the reply repeats the name that was asked for. An entry without a value keeps its place with an
// empty one, so the requester can match replies by position.
TEST_F(ValueRequestTest, DataRequestByUiKey) {
  data::DataKVMap["/_ch1/_input/mute"] = "1";
  auto [topic, reply] =
      ask("/dataRequest", R"({"ResponseTopic":"r1","Para":[)" + entry("ch1", "inputTiny", "mute") + "," +
                              entry("system", "default", "sampleRate") + "," + entry("ch99", "x", "y") + "]}");
  EXPECT_EQ(topic, "/dm/app1/dataResponse/r1");
  EXPECT_EQ(reply["ResponseTopic"], "r1");
  ASSERT_EQ(reply["Para"].size(), 3u);
  EXPECT_EQ(reply["Para"][0]["Value"], "1");
  EXPECT_EQ(reply["Para"][1]["Value"], "");  // system keys have no UI alias
  EXPECT_EQ(reply["Para"][2]["Value"], "");
  EXPECT_EQ(reply["Para"][0].dump(),
            R"({"ModuleName":"ch1","SubModuleName":"inputTiny","ParaName":"mute","Value":"1"})");
}

// The sampleRate entry that a data request leaves empty is answered here, because a status request
// takes the names as the data key itself.
TEST_F(ValueRequestTest, StatusRequestByDataKey) {
  auto [topic, reply] =
      ask("/statusRequest", R"({"ResponseTopic":"s","Para":[)" + entry("system", "default", "sampleRate") + "]}");
  EXPECT_EQ(topic, "/dm/app1/statusResponse/s");
  EXPECT_EQ(reply["Para"][0]["Value"], "48");
}

// A data request tells three states: "0" for not muted, "2" for muted only through a group or VCA,
// "1" for the strip's own mute. A status request gives the own mute alone, so it still says "0"
// under a mute group. Index 2 of the masks is ch3.
TEST_F(ValueRequestTest, ThreeStateMute) {
  const std::string req = R"({"ResponseTopic":"m","Para":[)" + entry("ch3", "output", "mute") + "]}";
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "0");
  surface::cbStat.MuteGroupMask[2] = 1;
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "2");
  EXPECT_EQ(ask("/statusRequest", req).second["Para"][0]["Value"], "0");
  // The group mask is cleared first, so that the next "2" can only come from the VCA mask.
  surface::cbStat.MuteGroupMask[2] = 0;
  surface::cbStat.MuteVcaMask[2] = 1u << 4;
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "2");
  // The VCA bit is still set here, so the "1" shows that the strip's own mute comes before the
  // masks.
  data::DataKVMap["/_ch3/_output/mute"] = "1";
  EXPECT_EQ(ask("/dataRequest", req).second["Para"][0]["Value"], "1");
}

// An unreadable request is still answered, on a topic that ends in a bare slash and with Para
// null. A readable request with an empty list gets an empty array instead.
TEST_F(ValueRequestTest, PayloadThatIsNotJsonGetsAnEmptyReply) {
  auto [topic, reply] = ask("/dataRequest", "nonsense");
  EXPECT_EQ(topic, "/dm/app1/dataResponse/");
  EXPECT_EQ(reply.dump(), R"({"ResponseTopic":"","Para":null})");
  EXPECT_EQ(ask("/dataRequest", R"({"ResponseTopic":"e","Para":[]})").second["Para"], nlohmann::ordered_json::array());
}

// The entries are as small as they can be, so it is their number that passes the bound.
std::string manyEmptyEntries(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) list += i ? ",{}" : "{}";
  return R"({"ResponseTopic":"r","Para":[)" + list + "]}";
}

// One request must not make a reply of unbounded size: too many entries,
// the same long value named over and over, or a reply topic MQTT cannot
// carry is refused whole, and nothing is published.
TEST_F(ValueRequestTest, RequestsBeyondTheBoundsAreRefusedWhole) {
  data::DataKVMap["/_ch1/_ui/name"] = std::string(4000, 'n');
  // Each control byte takes six bytes of JSON in the reply.
  data::DataKVMap["/_ch2/_ui/name"] = std::string(4000, '\x01');
  // Ten entries of 4000 bytes make about 40000 bytes and are answered. 600 of them make 2400000,
  // and so do 100 entries of control bytes at six bytes each, although only 400000 bytes are
  // stored for those. The bound therefore has to count the escaped length.
  auto repeated = [](size_t times, const std::string& topic = "r", const char* module = "ch1") {
    std::string list;
    for (size_t i = 0; i < times; ++i) list += (i ? "," : "") + entry(module, "ui", "name");
    return R"({"ResponseTopic":")" + topic + R"(","Para":[)" + list + "]}";
  };
  // A refusal can come at two points. Too many entries fail in unmarshalling, so the handler is
  // not called; a reply that is too large, or a topic that is too long once its prefix is added,
  // is found by the handler.
  struct Case {
    const char* what;
    std::string payload;
    bool parsed, answered;
  } cases[] = {
      {"a few", repeated(10), true, true},
      {"long value many times", repeated(600), true, false},
      {"control bytes many times", repeated(100, "r", "ch2"), true, false},
      {"more entries than the bound", manyEmptyEntries(msg::kMaxRequestEntries + 1), false, false},
      {"reply topic too long", repeated(1, std::string(mqtt::kMaxTopicBytes, 't')), true, false},
  };
  for (const auto& c : cases) {
    msg::UiRequestEvent request;
    EXPECT_EQ(msg::UnmarshalRequestEvent({"/statusRequest", "/client/app1/statusRequest/", "", c.payload}, request),
              c.parsed)
        << c.what;
    if (c.parsed) msg::StatusRequestHandle(request);
    // Popping in every round, answered or not, also keeps one case's reply from being taken for
    // the next one's.
    auto sent = mqtt::ChanPublish.TryPop();
    EXPECT_EQ(sent.has_value(), c.answered) << c.what;
    if (sent) {
      EXPECT_LE(sent->payload.size(), msg::kMaxReplyBytes) << c.what;
      EXPECT_EQ(nlohmann::json::parse(sent->payload)["Para"].size(), 10u) << c.what;
    }
  }
}

}  // namespace
