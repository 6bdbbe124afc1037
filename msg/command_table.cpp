#include "msg/command_handlers.h"

namespace msg {

void RunCommandHandler(const UiEventParsed& event) {
  if (event.Module == "/_system") {
    if (event.Submodule == "/_default") return HandleSystemDefault(event);
    if (event.Submodule == "/_ui") return HandleSystemUi(event);
    if (event.Submodule == "/_user") return HandleSystemUser(event);
    if (event.Submodule == "/_scene") return HandleSystemScene(event);
  } else if (event.Module == "/_routing") {
    return HandleRouting(event);
  }
}

}  // namespace msg
