/*
 * Splits a version text into parts by its digit runs, and accepts a saved version only when it has
 * exactly two parts that pack into a number no lower than the current one.
 */
#include "data/data_version.h"

#include <cstdint>
#include <limits>

namespace data {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Byte length of the character at i, so an empty match never splits one;
// an invalid byte counts as one character.
size_t charLength(std::string_view s, size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

int64_t partValue(const std::string& digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Stops at the cap, so a long digit run cannot overflow int64_t, here or when multiplied by
    // 65536.
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return v;
}

int64_t versionNumber(const std::vector<std::string>& parts) {
  return partValue(parts[0]) * 65536 + partValue(parts[1]);
}

}  // namespace

std::vector<std::string> VersionParts(std::string_view ver) {
  std::vector<std::string> parts;
  size_t pos = 0;
  size_t lastRunEnd = std::string_view::npos;
  for (;;) {
    size_t end = pos;
    while (end < ver.size() && isDigit(ver[end])) ++end;
    if (end > pos) {
      parts.emplace_back(ver.substr(pos, end - pos));
      lastRunEnd = end;
      pos = end;
      continue;
    }
    // The character right after a run adds nothing: "1.0" gives "1" and "0", while "v1.0" gets an
    // empty part first and so has three.
    if (pos != lastRunEnd) parts.emplace_back();
    if (pos >= ver.size()) break;
    pos += charLength(ver, pos);
  }
  return parts;
}

bool DataVerCheck(std::string_view ver) {
  const auto saved = VersionParts(ver);
  if (saved.size() != 2) return false;
  return versionNumber(saved) >= versionNumber(VersionParts(dataVersion));
}

}  // namespace data
