// Records that carry UI events inside the service, whatever their source
// (apps over MQTT, the UI application's pipes, the surface, RS485, links,
// the console).
#pragma once

#include <string>
#include <vector>

namespace msg {

// Where an event came in. Apps over MQTT name any client they like in the
// topic, so the topic cannot tell who sent an event; the entry point can.
// Network is also what an entry point gets that does not say: the one
// with the fewest rights.
enum class EventSender { Network, UiPipe, Console };

// One raw UI event.
struct UiEvent {
  std::string Type;  // "/dataChange", "/command", "/dataRequest", "/statusRequest"
  std::string Topic;
  std::string Value;  // empty on the inbound path
  std::string Payload;
  EventSender Sender = EventSender::Network;
};

struct MsgPayloadWithRes {
  std::string ResponseTopic;
  std::string Value;
};

struct MsgPayload {
  std::string Value;
};

// A data change or command split into its topic segments (each with its "/").
struct UiEventParsed {
  std::string Role, Client, EventType, Module, Submodule, Para;
  bool Res = false;  // a reply is wanted
  MsgPayloadWithRes Payload;
};

struct DataRequest {
  std::string ModuleName, SubModuleName, ParaName, Value;
};

// Most entries one request may name: the whole mixer by its UI keys is fewer.
inline constexpr size_t kMaxRequestEntries = 8192;

struct UiRequestEventPayload {
  std::string ResponseTopic;
  std::vector<DataRequest> Para;
  bool HasPara = false;  // the payload held a list, even an empty one
};

struct UiRequestEvent {
  std::string Role, Client, EventType;
  UiRequestEventPayload Payload;
};

}  // namespace msg
