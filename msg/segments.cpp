/*
 * Scans once from left to right, so "/a//b-c/d" gives "/a", "/", "/b" and "/d": an empty segment
 * is kept and "c" is skipped.
 */
#include "msg/segments.h"

namespace msg {
namespace {

bool inSegment(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' || c == '+';
}

}  // namespace

std::vector<std::string> SplitSegments(std::string_view text) {
  std::vector<std::string> segments;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '/') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && inSegment(text[end])) ++end;
    segments.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return segments;
}

}  // namespace msg
