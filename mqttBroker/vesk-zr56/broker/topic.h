// Topic names and filters: validity and matching.
#pragma once

#include <cstddef>
#include <string_view>

namespace broker {

// Topics and filters deeper than this are refused at the door: no app needs
// them, and each level costs a tree node wherever the topic is kept.
constexpr size_t kMaxTopicLevels = 200;

// Whether the topic or filter has at most kMaxTopicLevels levels ("a//b" has three).
bool WithinLevelLimit(std::string_view topic);

// Well-formed UTF-8 without U+0000 and without surrogates, as MQTT strings must be.
bool ValidUtf8(std::string_view text);

// A topic a PUBLISH may carry: not empty, no wildcard characters.
bool ValidTopicName(std::string_view topic);

// A filter a SUBSCRIBE may carry: not empty, "+" and "#" only as whole levels,
// "#" only last.
bool ValidTopicFilter(std::string_view filter);

// Whether the filter matches the topic. Topics starting with "$" are not
// matched by a filter whose first level is a wildcard.
bool TopicMatches(std::string_view filter, std::string_view topic);

}  // namespace broker
