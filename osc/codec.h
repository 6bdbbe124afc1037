// A bounded OSC 1.0 codec: messages and bundles in one datagram, decoded
// into plain records and encoded back. Every length is checked against the
// datagram before it is read; bundles nest at most kMaxBundleDepth deep and
// their timetags are ignored (elements run at once, nothing is queued).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osc {

// The receive buffer: a datagram longer than this is cut by the kernel and
// refused here.
inline constexpr size_t kMaxDatagramBytes = 8192;
// "#bundle" in a bundle in a datagram, no deeper.
inline constexpr int kMaxBundleDepth = 2;
inline constexpr size_t kMaxMessagesPerDatagram = 64;
inline constexpr size_t kMaxArgs = 16;

struct Arg {
  char Type = 'N';              // i f s b T F N I h d
  int64_t Int = 0;              // i, h
  double Real = 0;              // f, d
  std::string Text{};           // s
  std::vector<uint8_t> Blob{};  // b

  bool operator==(const Arg&) const = default;
};

struct Message {
  std::string Address;
  std::vector<Arg> Args;

  bool operator==(const Message&) const = default;
};

Arg Int32(int32_t v);
Arg Float(float v);
Arg String(std::string v);
Arg BlobOf(std::span<const uint8_t> bytes);
Arg Bool(bool v);

// Every message of the datagram, bundles flattened in order. False with the
// reason in error on anything malformed; nothing of a bad datagram is kept.
// An empty bundle is valid and gives no message.
bool DecodeDatagram(std::span<const uint8_t> bytes, std::vector<Message>& out, std::string* error = nullptr);

// One message as a datagram (or a bundle element).
std::vector<uint8_t> EncodeMessage(const Message& message);

// Messages in one bundle with the "immediately" timetag.
std::vector<uint8_t> EncodeBundle(std::span<const std::vector<uint8_t>> elements);

// Bytes one message takes encoded, to fill datagrams up to a size.
size_t EncodedSize(const Message& message);

}  // namespace osc
