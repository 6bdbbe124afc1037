/*
 * Extracts the percent-decoded client ID from the target of a DELETE request under one fixed path,
 * and yields nothing for other requests.
 */
#include "mqttBroker/vesk-zr56/broker/management_request.h"

#include "platform/text.h"

namespace broker {
namespace {

constexpr std::string_view kConnections = "/api/v1/connections/";

// Percent-decoding of one path segment; nullopt when an escape is broken.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be there: "%41" gives "A", while "%4" at the end is refused, as 0 + 2 >= 2.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = platform::HexDigitValue(s[i + 1]), lo = platform::HexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> ManagementCloseTarget(bool isDelete, std::string_view target) {
  if (!isDelete) return std::nullopt;
  // The query is cut before decoding, so an ID may contain a question mark written as %3F.
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  if (!target.starts_with(kConnections)) return std::nullopt;
  auto id = unescape(target.substr(kConnections.size()));
  // Checked after decoding, so "a%2Fb" is refused just like "a/b".
  if (!id || id->empty() || id->find('/') != std::string::npos) return std::nullopt;
  return id;
}

}  // namespace broker
