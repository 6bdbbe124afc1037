// Records that travel on the pipes to the DSP process and the UI application.
#pragma once

#include <string>

namespace dsp {

struct DspCmd {
  int Par = 0;
  double Value = 0;
};

struct UiDataChangeCmd {
  std::string Client, Uikey, Module, Submodule, Para, Value;
  int Ghost = 0;
};

struct UiCommandCmd {
  std::string Client, Module, Submodule, Para, Value;
};

struct UiResponse {
  std::string ResponseID, Payload;
};

}  // namespace dsp
