#include "dsp/packet_scan.h"

#include <optional>

#include "logger/logger.h"
#include "logger/secret_filter.h"
#include "platform/text.h"

namespace dsp {
namespace {

// Two hexadecimal digits; anything else counts as 0.
size_t lengthField(std::string_view two) {
  int high = platform::HexDigitValue(two[0]), low = platform::HexDigitValue(two[1]);
  return high < 0 || low < 0 ? 0 : static_cast<size_t>(high * 16 + low);
}

// Reads a length field and the text it counts from pos; advances pos past the
// text. nullopt when either runs past the end.
std::optional<std::string> lengthPrefixed(std::string_view bytes, size_t& pos) {
  if (bytes.size() - pos < 2) return std::nullopt;
  const size_t length = lengthField(bytes.substr(pos, 2));
  pos += 2;
  if (bytes.size() - pos < length) return std::nullopt;
  std::string text(bytes.substr(pos, length));
  pos += length;
  return text;
}

// The packet whose "|" is at start, or nullopt when it runs past the end.
std::optional<UiPacket> packetAt(std::string_view bytes, size_t start) {
  size_t pos = start + 1;
  UiPacket packet;
  auto key = lengthPrefixed(bytes, pos);
  if (!key || pos >= bytes.size()) return std::nullopt;
  ++pos;  // separator
  auto value = lengthPrefixed(bytes, pos);
  if (!value || pos >= bytes.size()) return std::nullopt;
  ++pos;
  auto responseId = lengthPrefixed(bytes, pos);
  if (!responseId) return std::nullopt;
  return UiPacket{std::move(*key), std::move(*value), std::move(*responseId)};
}

}  // namespace

int ScanUiPackets(std::string_view bytes, const std::function<void(const UiPacket&)>& onPacket) {
  // A zero byte ends the content; nothing behind it is looked at.
  bytes = bytes.substr(0, bytes.find('\0'));
  int handed = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '|') continue;
    auto packet = packetAt(bytes, i);
    if (!packet) {
      LOG_WARN("Msg pack incomplete, dropped at offset", i, "of", bytes.size());
      continue;
    }
    logger::NoteSecret(packet->key, packet->value);
    LOG_DEBUG("Msg pack:", packet->key, packet->value, packet->responseId);
    if (packet->key.empty()) break;
    onPacket(*packet);
    ++handed;
  }
  return handed;
}

}  // namespace dsp
