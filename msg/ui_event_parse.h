// Splitting UI events, topics and keys into their parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msg/ui_event.h"

namespace msg {

// Topic segments 1..6 and the payload: a JSON object's members replace the
// fields they name (keys without regard to case), anything else is the raw
// value. A payload too long to carry a value within the dispatcher's bound is
// not parsed: it is the (too long) value as it stands. False, with a log line,
// when the topic has fewer than six segments.
bool UnmarshalUiEvent(const UiEvent& in, UiEventParsed& out);

// Segments 1..3 and the request payload; a payload that does not decode
// leaves it empty. False, with a log line, for fewer than three segments.
bool UnmarshalRequestEvent(const UiEvent& in, UiRequestEvent& out);

struct TopicParts {
  std::string Role, Client, Type, Module, Submodule, Para;
};

// Exactly six segments; reply topics ("/dataResponse", "/statusResponse",
// "/response") leave the last three empty. Otherwise nullopt and the error
// "topic <topic> is not a valid topic".
std::optional<TopicParts> UnmarshalTopic(std::string_view topic, std::string* error = nullptr);

struct KeyParts {
  std::string Module, Submodule, Para;
};

// First three segments of a data key or UI key; nullopt when it has fewer.
std::optional<KeyParts> UnmarshalDataKey(std::string_view key);

// Decodes a MsgPayload / MsgPayloadWithRes object; nullopt when the text is
// not such an object.
std::optional<MsgPayloadWithRes> DecodeMsgPayload(std::string_view text);

}  // namespace msg
