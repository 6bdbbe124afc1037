/*
 * Checks the parsers that turn topics, data keys and payloads into their parts. A text is first
 * cut into segments that keep their leading slash, and events, topics and keys are then filled
 * from those segments by position. Too few segments is a refusal, while a payload that cannot be
 * read is not: a UI event carries it as raw text and a request comes out empty. The parse helper
 * serves the cases that must succeed; refusals are checked on the functions themselves.
 */
#include <gtest/gtest.h>

#include "msg/segments.h"
#include "msg/ui_event_parse.h"

namespace {

using V = std::vector<std::string>;

// A segment is a slash with the run of accepted characters after it, and the rest up to the next
// slash is dropped: "/app-1" gives "/app" and "/c d" gives "/c". Text without a slash gives no
// segments, and a doubled slash gives a bare "/".
TEST(Segments, Split) {
  const std::pair<const char*, V> cases[] = {
      {"/client/app1/dataChange/_ch1/_input/mute", {"/client", "/app1", "/dataChange", "/_ch1", "/_input", "/mute"}},
      {"/client/app-1/x", {"/client", "/app", "/x"}},
      {"/dm/app1/dataChange/_ch1/_input/+", {"/dm", "/app1", "/dataChange", "/_ch1", "/_input", "/+"}},
      {"//a", {"/", "/a"}},
      {"no slash", {}},
      {"/a|b/c d/e", {"/a|b", "/c", "/e"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(msg::SplitSegments(text), want) << text;
}

msg::UiEventParsed parse(const std::string& topic, const std::string& payload) {
  msg::UiEventParsed out;
  EXPECT_TRUE(msg::UnmarshalUiEvent({"/dataChange", topic, "", payload}, out)) << topic;
  return out;
}

// Parsing a payload costs the dispatcher's time; one that cannot hold a value
// within the bound is taken as it stands, and is as long as it is.
TEST(UnmarshalUiEvent, APayloadTooLongForAnyValueIsNotParsed) {
  // The text is valid JSON, so only its length can keep it from being parsed. Parsed, the value
  // would have 524288 bytes; taken as it stands it has 524300, with the 12 bytes of JSON around
  // it.
  const std::string huge = R"({"Value":")" + std::string(512 * 1024, 'v') + R"("})";
  auto parsed = parse("/client/app1/dataChange/_ch1/_ui/name", huge);
  EXPECT_EQ(parsed.Payload.Value.size(), huge.size()) << "taken as it stands";
  // About 64000 bytes in all, nearly all of them reply topic, while the value itself is only 4096
  // long. The length bound must leave room for such a payload.
  const std::string escaped =
      R"({"Value":")" + std::string(4096, 'v') + R"(","ResponseTopic":")" + std::string(60000, 't') + R"("})";
  auto within = parse("/client/app1/dataChange/_ch1/_ui/name", escaped);
  EXPECT_EQ(within.Payload.Value, std::string(4096, 'v')) << "a payload that may carry a legal value is parsed";
}

TEST(UnmarshalUiEvent, RawAndJsonPayloads) {
  auto raw = parse("/client/app1/dataChange/_ch1/_input/mute", "1");
  EXPECT_EQ(raw.Client, "/app1");
  EXPECT_EQ(raw.Module, "/_ch1");
  EXPECT_EQ(raw.Submodule, "/_input");
  EXPECT_EQ(raw.Para, "/mute");
  EXPECT_EQ(raw.Payload.Value, "1");
  EXPECT_FALSE(raw.Res);

  // Field names are matched without regard to case, and a reply topic in the payload is what sets
  // Res.
  auto withReply = parse("/client/app1/command/_system/_scene/get", R"({"value":"-10.5","RESPONSETOPIC":"r1"})");
  EXPECT_EQ(withReply.Payload.Value, "-10.5");
  EXPECT_EQ(withReply.Payload.ResponseTopic, "r1");
  EXPECT_TRUE(withReply.Res);

  // Without a Value field the whole text becomes the value, even when it is valid JSON. The reply
  // topic inside it is then part of that text. A bare JSON string keeps its quotes for the same
  // reason.
  const std::string onlyTopic = R"({"ResponseTopic":"r1"})";
  EXPECT_EQ(parse("/client/a/command/_x/_y/z", onlyTopic).Payload.Value, onlyTopic);
  EXPECT_EQ(parse("/client/a/command/_x/_y/z", "\"word\"").Payload.Value, "\"word\"");
  EXPECT_EQ(parse("/client/a/command/_x/_y/z", "{broken").Payload.Value, "{broken");
}

TEST(UnmarshalUiEvent, TooFewSegmentsIsRefused) {
  msg::UiEventParsed out;
  EXPECT_FALSE(msg::UnmarshalUiEvent({"/dataChange", "/client/app1/dataChange/_ch1", "", "1"}, out));
}

// The entry 5 is not an object and is passed over without spoiling the request, which leaves one
// entry of two.
TEST(UnmarshalRequestEvent, Payloads) {
  msg::UiRequestEvent out;
  ASSERT_TRUE(msg::UnmarshalRequestEvent(
      {"/dataRequest", "/client/app1/dataRequest/", "",
       R"({"ResponseTopic":"q1","Para":[{"ModuleName":"ch1","SubModuleName":"input","ParaName":"mute"}, 5]})"},
      out));
  EXPECT_EQ(out.Client, "/app1");
  EXPECT_EQ(out.Payload.ResponseTopic, "q1");
  ASSERT_EQ(out.Payload.Para.size(), 1u);
  EXPECT_EQ(out.Payload.Para[0].ParaName, "mute");

  // The same object is filled again on purpose: it still holds "q1" and one entry, so the empty
  // fields show that an unreadable payload clears what was there.
  ASSERT_TRUE(msg::UnmarshalRequestEvent({"/dataRequest", "/client/app1/dataRequest/", "", "not json"}, out));
  EXPECT_TRUE(out.Payload.ResponseTopic.empty());
  EXPECT_TRUE(out.Payload.Para.empty());
  EXPECT_FALSE(msg::UnmarshalRequestEvent({"/dataRequest", "/client/x", "", "{}"}, out));
}

// The four segments of "/dm/app1/response/r1" are refused with a message, and the pointer for it
// may be left out. A response with six segments is accepted, but its Module stays empty.
TEST(UnmarshalTopic, SixSegmentsOnly) {
  auto t = msg::UnmarshalTopic("/dm/app1/dataChange/_ch1/_input/+");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Module, "/_ch1");
  EXPECT_EQ(t->Para, "/+");
  std::string error;
  EXPECT_FALSE(msg::UnmarshalTopic("/dm/app1/response/r1", &error));
  EXPECT_EQ(error, "topic /dm/app1/response/r1 is not a valid topic");
  auto reply = msg::UnmarshalTopic("/dm/app1/response/a/b/c");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Type, "/response");
  EXPECT_EQ(reply->Module, "");
}

TEST(UnmarshalDataKey, FirstThreeSegments) {
  auto k = msg::UnmarshalDataKey("/_ch3/_peqTiny/peqHfGain");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Module, "/_ch3");
  EXPECT_EQ(k->Submodule, "/_peqTiny");
  EXPECT_EQ(k->Para, "/peqHfGain");
  EXPECT_FALSE(msg::UnmarshalDataKey("/_ch3/_x"));
}

}  // namespace
