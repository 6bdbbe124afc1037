// Frame of the four outbound pipes: "|", the payload length as four
// upper-case hexadecimal digits, then the payload.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dsp {

inline constexpr size_t kMaxFramePayload = 0xFFFF;

// nullopt when the payload is too long for the length field: such a payload
// is never written at all, since a peer would misread everything after it.
std::optional<std::string> BuildFrame(std::string_view payload);

}  // namespace dsp
