/*
 * Builds one length-prefixed frame: "abc" becomes "|0003abc", and an oversized payload yields no
 * frame.
 */
#include "dsp/frame.h"

#include <fmt/format.h>

namespace dsp {

std::optional<std::string> BuildFrame(std::string_view payload) {
  if (payload.size() > kMaxFramePayload) return std::nullopt;
  return fmt::format("|{:04X}{}", payload.size(), payload);
}

}  // namespace dsp
