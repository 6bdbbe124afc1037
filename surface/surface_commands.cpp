// The surface's rows of the command table: "/_system/_ui" lock, unLock,
// setupPage and geqBind, and the readiness commands of "/_system/_default"
// that let the surface in.
#include "cb/cb_data.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/number_text.h"
#include "surface/cb_input.h"
#include "surface/surface_state.h"

namespace surface {
namespace {

void systemUi(const msg::UiEventParsed& event) {
  const std::string& value = event.Payload.Value;
  if (event.Para == "/lock") {
    lockInput();
  } else if (event.Para == "/unLock") {
    unLockInput();
  } else if (event.Para == "/setupPage") {
    CBSwitchSetupPage(value);
    if (value != "fxGeq1" && value != "fxGeq2") setCBWorkMode("normal");
  } else if (event.Para == "/geqBind") {
    const int page = msg::Int32OrZero(value);
    surface::cbStat.GeqBindID = page;
    setCBWorkMode(page != 0 ? "geq" : "normal");
  }
}

void systemDefault(const msg::UiEventParsed& event) {
  if (event.Para == "/uiReady") {
    cb::IsControlEnable = true;
    unLockInput();
  }
  // "/syncDataFinish" ends a scene load: the scene rows open the input.
}

}  // namespace

void RegisterSurfaceCommands() {
  msg::RegisterCommandHandler("surface", "/_system", "/_ui", systemUi);
  msg::RegisterCommandHandler("surface", "/_system", "/_default", systemDefault);
}

}  // namespace surface
