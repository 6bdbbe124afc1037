// "/_routing": a routing point set to a source becomes one DSP parameter.
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"

namespace msg {

// Turns a routing key and its chosen source into one DSP command: DataDspPara gives the parameter
// and RouteValue the number to write. Both lookups must succeed before anything is queued.
bool RouteToDsp(const std::string& key, const std::string& source) {
  auto par = data::DataDspPara.find(key);
  if (par == data::DataDspPara.end()) {
    LOG_WARN("DataDspPara key not found:", key);
    return false;
  }
  auto value = data::RouteValue.find(source);
  if (value == data::RouteValue.end()) {
    LOG_WARN("RouteValue key not found:", source);
    return false;
  }
  dsp::ChanWriteDspCmd.Push({par->second, static_cast<double>(value->second)});
  return true;
}

// The empty para makes this single row answer every para of its pair; the handler joins the three
// key parts again for the lookup.
std::vector<CommandRow> RoutingRows() {
  return {{"", [](const UiEventParsed& e) { RouteToDsp(e.Module + e.Submodule + e.Para, e.Payload.Value); }}};
}

}  // namespace msg
