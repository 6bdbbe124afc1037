// The WebSocket server of port 1889: "/meter", "/echo", and "/" for the rest.
#pragma once

namespace web {

inline constexpr unsigned short kWebSocketPort = 1889;

// Never returns; the process ends when the port cannot be bound.
void wsServer();

}  // namespace web
