/*
 * Checks how packets read from the UI application's pipe become UI events, one converter serving
 * data packets and the other commands. Both pass each event to a sink, which the helper here
 * collects in order.
 */
#include "msg/pipe_ui_events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using msg::UiEvent;

// The converter is a template argument, so each instance is a plain function that can be held in a
// variable.
template <void (*Convert)(std::string_view, const msg::UiEventSink&)>
std::vector<UiEvent> events(std::string_view bytes) {
  std::vector<UiEvent> out;
  Convert(bytes, [&](const UiEvent& e) { out.push_back(e); });
  return out;
}

auto dataEvents = events<msg::DataPacketsToUiEvents>;
auto commandEvents = events<msg::CommandPacketsToUiEvents>;

void expectEvent(const UiEvent& e, const char* type, const char* topic, const char* payload) {
  EXPECT_EQ(e.Type, type);
  EXPECT_EQ(e.Topic, topic);
  EXPECT_EQ(e.Value, "");
  EXPECT_EQ(e.Payload, payload);
}

TEST(PipeUiEvents, DataPacketIsADataChangeOfTheUiApplication) {
  // Each field follows its length in two hex digits: 11 is the 17 characters of the key, 01 the
  // value "1", and 00 an empty response ID.
  auto got = dataEvents("|11/_ch1/_input/mute,011,00");
  ASSERT_EQ(got.size(), 1u);
  expectEvent(got[0], "/dataChange", "/client/android/dataChange/_ch1/_input/mute", "1");
}

TEST(PipeUiEvents, CommandPacketCarriesItsResponseId) {
  auto got = commandEvents("|13/_system/_scene/get,00,02r7");
  ASSERT_EQ(got.size(), 1u);
  expectEvent(got[0], "/command", "/client/android/command/_system/_scene/get", R"({"ResponseTopic":"r7","Value":""})");
}

TEST(PipeUiEvents, CommandPayloadEscapesItsTexts) {
  auto got = commandEvents("|13/_system/_scene/get,05a\"b\\c,00");
  ASSERT_EQ(got.size(), 1u);
  // The length counts the five raw characters; escaping comes only when the JSON is built.
  EXPECT_EQ(got[0].Payload, R"({"ResponseTopic":"","Value":"a\"b\\c"})");
}

TEST(PipeUiEvents, DataResponseIdIsNotUsed) {
  auto got = dataEvents("|11/_ch1/_input/mute,011,02r9");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Payload, "1");
}

TEST(PipeUiEvents, TwoPacketsTwoEventsInOrder) {
  auto got = dataEvents("|11/_ch1/_input/mute,011,00|13/_ch2/_output/fader,03-10,00");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Topic, "/client/android/dataChange/_ch1/_input/mute");
  EXPECT_EQ(got[1].Topic, "/client/android/dataChange/_ch2/_output/fader");
  EXPECT_EQ(got[1].Payload, "-10");
}

TEST(PipeUiEvents, KeyWithFewerThanThreeSegmentsIsDroppedAndTheScanGoesOn) {
  // The first key has two segments. Its packet is dropped whole, and the next one is still found.
  auto got = commandEvents("|0C/_system/get,00,00|13/_system/_scene/get,00,02r7");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Topic, "/client/android/command/_system/_scene/get");
  EXPECT_TRUE(dataEvents("|04mute,011,00").empty());
}

}  // namespace
