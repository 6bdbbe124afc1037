/*
 * Turns one line of test input into a checked PeerCommand, so that the peers need not look at JSON
 * again. ParsePeerCommand picks the kind from the "cmd" text and checks the numbers, pipe names
 * and hex that kind uses; packet commands go through packetsOf, which encodes them into bytes
 * ready for one write. The hex helpers serve the raw and meter commands here and the peers'
 * records. A refused line yields an error text and no command, and nothing is kept between calls.
 */
#include "sim/peer_control.h"

#include <nlohmann/json.hpp>

#include "sim/ui_packet.h"

namespace sim {
namespace {

using Json = nlohmann::json;

// Peers in pipe_peers.cpp builds its first block with the same size, so both constants must change
// together.
constexpr size_t kMeterBlock = 100;

// A missing key and a value of another type both give an empty string, so callers need no check
// first and nothing is thrown.
std::string textOf(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The packets of a data or command line, concatenated for one write.
bool packetsOf(const Json& obj, std::string& bytes, std::string& error) {
  std::vector<std::array<std::string, 3>> packets;
  if (auto list = obj.find("packets"); list != obj.end()) {
    if (!list->is_array()) return error = "packets must be a list", false;
    for (const auto& p : *list) {
      if (!p.is_array() || p.size() != 3 || !p[0].is_string() || !p[1].is_string() || !p[2].is_string())
        return error = "each packet is [key, value, response]", false;
      packets.push_back({p[0].get<std::string>(), p[1].get<std::string>(), p[2].get<std::string>()});
    }
  } else {
    packets.push_back({textOf(obj, "key"), textOf(obj, "value"), textOf(obj, "response")});
  }
  // When a packet fails, the ones before it are already in bytes; the caller drops the whole
  // command, so none of them is sent.
  for (const auto& [key, value, response] : packets) {
    auto packet = EncodeUiPacket(key, value, response, &error);
    if (!packet) return false;
    bytes += *packet;
  }
  return true;
}

}  // namespace

// Each digit shifts the value by four bits: in "0aff", '0' and 'a' give 0 * 16 + 10 = 10. Empty
// input succeeds with no bytes, and after a bad digit bytes keeps the pairs decoded before it.
bool DecodeHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    for (char c : hex.substr(i, 2)) {
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

std::string EncodeHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // unsigned keeps c >> 4 within 0..15; a negative char would index outside the digits.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::optional<PeerCommand> ParsePeerCommand(const std::string& line, std::string& error) {
  // The false turns off exceptions, so broken JSON comes back as a discarded value.
  const Json obj = Json::parse(line, nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return error = "not a JSON object", std::nullopt;
  PeerCommand cmd;
  cmd.name = textOf(obj, "cmd");
  if (cmd.name == "data" || cmd.name == "command") {
    cmd.kind = cmd.name == "data" ? PeerCommand::kData : PeerCommand::kCommand;
    if (!packetsOf(obj, cmd.bytes, error)) return std::nullopt;
  } else if (cmd.name == "raw") {
    cmd.kind = PeerCommand::kRaw;
    cmd.pipe = textOf(obj, "pipe");
    if (cmd.pipe != "data" && cmd.pipe != "command" && cmd.pipe != "meter")
      return error = "raw needs pipe data, command or meter", std::nullopt;
    if (!DecodeHex(textOf(obj, "hex"), cmd.bytes) || cmd.bytes.empty())
      return error = "raw needs hex bytes", std::nullopt;
  } else if (cmd.name == "meter") {
    cmd.kind = PeerCommand::kMeter;
    if (!DecodeHex(textOf(obj, "hex"), cmd.bytes) || cmd.bytes.size() != kMeterBlock)
      return error = "meter needs 100 bytes as hex", std::nullopt;
  } else if (cmd.name == "meter-hz") {
    cmd.kind = PeerCommand::kMeterHz;
    auto hz = obj.find("hz");
    if (hz == obj.end() || !hz->is_number() || hz->get<double>() < 0 || hz->get<double>() > 1000)
      return error = "meter-hz needs hz from 0 to 1000", std::nullopt;
    cmd.hz = hz->get<double>();
  } else if (cmd.name == "ping") {
    cmd.kind = PeerCommand::kPing;
  } else if (cmd.name == "stats") {
    cmd.kind = PeerCommand::kStats;
  } else if (cmd.name == "media") {
    cmd.kind = PeerCommand::kMedia;
    // Absent fields take the PeerCommand defaults, not the values of an earlier command: a line
    // with only "limit":5 also sets the rate back to 1.
    if (auto rate = obj.find("rate"); rate != obj.end()) {
      if (!rate->is_number() || rate->get<double>() < 0 || rate->get<double>() > 10000)
        return error = "media rate is a number from 0 to 10000", std::nullopt;
      cmd.rate = rate->get<double>();
    }
    if (auto limit = obj.find("limit"); limit != obj.end()) {
      if (!limit->is_number_integer() || limit->get<int64_t>() < -1)
        return error = "media limit is a block count, or -1", std::nullopt;
      cmd.limit = limit->get<int64_t>();
    }
    cmd.resetMax = obj.value("reset-max", false);
  } else if (cmd.name == "media-stats") {
    cmd.kind = PeerCommand::kMediaStats;
  } else if (cmd.name == "complete") {
    cmd.kind = PeerCommand::kComplete;
  } else if (cmd.name == "app") {
    cmd.kind = PeerCommand::kApp;
    // Not checked here; Peers::run refuses an unknown mode.
    cmd.mode = textOf(obj, "mode");
  } else if (cmd.name == "reopen") {
    cmd.kind = PeerCommand::kReopen;
  } else if (cmd.name == "ui-read") {
    cmd.kind = PeerCommand::kUiRead;
    auto on = obj.find("on");
    if (on == obj.end() || !on->is_boolean()) return error = "ui-read needs on true or false", std::nullopt;
    cmd.on = on->get<bool>();
  } else {
    return error = "unknown cmd \"" + cmd.name + "\"", std::nullopt;
  }
  return cmd;
}

}  // namespace sim
