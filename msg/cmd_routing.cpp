// "/_routing": a routing point set to a source becomes one DSP parameter.
#include "data/store.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "service/queues.h"

namespace msg {
namespace {

void routeCommand(const UiEventParsed& event) {
  const std::string key = event.Module + event.Submodule + event.Para;
  auto par = data::DataDspPara.find(key);
  if (par == data::DataDspPara.end()) {
    LOG_WARN("DataDspPara key not found:", key);
    return;
  }
  auto source = data::RouteValue.find(event.Payload.Value);
  if (source == data::RouteValue.end()) {
    LOG_WARN("RouteValue key not found:", event.Payload.Value);
    return;
  }
  service::ChanWriteDspCmd.Push({par->second, static_cast<double>(source->second)});
}

}  // namespace

void HandleRouting(const UiEventParsed& event) {
  if (event.Submodule == "/_exOut" || event.Submodule == "/_input" || event.Submodule == "/_localOut")
    routeCommand(event);
}

}  // namespace msg
