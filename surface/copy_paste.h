// Copy and paste of a strip's settings. Copy remembers which strip and which
// parameters; paste applies the source's values of that moment, where they
// differ, to a strip of the same kind. Caller holds the mixer-state lock.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "msg/ui_event.h"

namespace surface {

struct CopyPasteRequest {
  std::string ModuleType;                                // "ch", "st", "busMono", "busSt" or ""
  std::vector<std::array<std::string, 2>> ParaManifest;  // [source key, target key]
};

extern CopyPasteRequest copyPasteReq;

// Builds the manifests from the parameter tables; once, at start-up.
void GenCopyManifest();

// Type text of a strip by exact name: ch1..ch16 "ch", st1..st2 "st",
// bus1..bus4 "busMono", bus5..bus8 "busSt"; "" for anything else.
std::string CopyModuleType(const std::string& module);
// The paths ("/_peq/peqHfGain") copied for a type; empty for "".
const std::vector<std::string>& CopyManifest(const std::string& type);

void Copy(const std::string& module);
void Paste(const std::string& module, const std::string& client);

// "/_system/_ui/copy" and "/paste".
void RegisterCopyPasteCommands();

}  // namespace surface
