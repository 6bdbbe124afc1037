// JSON payloads of the pipe records: members in declared order, compact.
#pragma once

#include <optional>
#include <string>

#include "dsp/records.h"

namespace dsp {

// nullopt when the value is no finite number (JSON has no form for it).
std::optional<std::string> EncodeJson(const DspCmd& cmd);
std::string EncodeJson(const UiDataChangeCmd& cmd);
std::string EncodeJson(const UiCommandCmd& cmd);
std::string EncodeJson(const UiResponse& response);

// A JSON string literal with the usual escapes; invalid UTF-8 becomes U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace dsp
