/*
 * Checks MQTT topic strings and matches one filter against one topic directly, without a tree.
 * ValidTopicName and ValidTopicFilter both rely on ValidUtf8, but neither checks depth, so
 * WithinLevelLimit has to be asked separately. TopicMatches expects a valid filter and walks both
 * strings level by level, with one offset in each.
 */
#include "mqttBroker/vesk-zr56/broker/topic.h"

#include <cstdint>

namespace broker {

bool ValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint8_t c = *p;
    if (c < 0x80) {
      if (c == 0) return false;
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The distance counts the lead byte too: a three-byte lead with one byte after it gives 2 <= 2
    // and is refused before p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end.
    static constexpr uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 AF decode to 0x2F, below the two-byte minimum of 0x80, and are refused as
    // overlong.
    if (cp < kMinForLength[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    p += extra + 1;
  }
  return true;
}

bool WithinLevelLimit(std::string_view topic) {
  // Text without a slash is one level, so 199 slashes pass and the 200th makes 201 and fails.
  size_t levels = 1;
  for (char c : topic) {
    if (c == '/' && ++levels > kMaxTopicLevels) return false;
  }
  return true;
}

bool ValidTopicName(std::string_view topic) {
  return !topic.empty() && topic.find_first_of("+#") == std::string_view::npos && ValidUtf8(topic);
}

bool ValidTopicFilter(std::string_view filter) {
  if (filter.empty() || !ValidUtf8(filter)) return false;
  size_t start = 0;
  for (;;) {
    size_t end = filter.find('/', start);
    std::string_view level = filter.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (level.find_first_of("+#") != std::string_view::npos) {
      // A wildcard must be its whole level: "a+" and "##" are refused.
      if (level.size() != 1) return false;
      if (level == "#" && end != std::string_view::npos) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool TopicMatches(std::string_view filter, std::string_view topic) {
  if (!topic.empty() && topic[0] == '$' && !filter.empty() && (filter[0] == '+' || filter[0] == '#')) return false;
  size_t f = 0, t = 0;
  for (;;) {
    size_t fEnd = filter.find('/', f);
    std::string_view fLevel = filter.substr(f, fEnd == std::string_view::npos ? std::string_view::npos : fEnd - f);
    if (fLevel == "#") return true;  // also matches the parent level ("a/#" matches "a")
    size_t tEnd = topic.find('/', t);
    std::string_view tLevel = topic.substr(t, tEnd == std::string_view::npos ? std::string_view::npos : tEnd - t);
    if (fLevel != "+" && fLevel != tLevel) return false;
    bool filterDone = fEnd == std::string_view::npos;
    bool topicDone = tEnd == std::string_view::npos;
    if (filterDone || topicDone) {
      // Here at least one side is at its last level. If the topic has levels left the answer is
      // false; if the filter has, only a remainder of "#" matches, so "a/#" takes "a" but "a/+"
      // does not.
      if (filterDone && topicDone) return true;
      // "a/#" matches "a": the filter has exactly one more level, "#".
      return topicDone && filter.substr(fEnd + 1) == "#";
    }
    f = fEnd + 1;
    t = tEnd + 1;
  }
}

}  // namespace broker
