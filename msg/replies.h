// Replies to commands that asked for one (a payload with a reply topic).
#pragma once

#include <string>
#include <vector>

#include "dsp/records.h"
#include "msg/ui_event.h"

namespace msg {

// Nothing unless the event asked for a reply. Published on
// "/dm" + client + "/response/" + reply topic.
void Reply(const UiEventParsed& event, const std::string& payload);

// Like Reply, but to the UI application over its response pipe.
void ReplyPipeAware(const UiEventParsed& event, const std::string& payload);

// The event's own payload record with its value replaced by the answer.
std::string ValueReply(const UiEventParsed& event, const std::string& answer);

// "/a/b/c" from {"a","b","c"}; empty for none.
std::string MemberList(const std::vector<std::string>& names);

// Puts a fixed record on the UI command queue and echoes it to the apps.
void SendNotice(const dsp::UiCommandCmd& notice);

// The fixed records the handlers send.
namespace notices {
inline const dsp::UiCommandCmd noUsb{"dm", "system", "ui", "msg", "No USB drive mounted"};
inline const dsp::UiCommandCmd recorderReset{"dm", "recorder", "stat", "reset", ""};
}  // namespace notices

}  // namespace msg
