// Who hears of the values the store takes from the data-change pipeline and
// from a scene recall: a gateway that keeps subscribers of its own (OSC).
// Values written to the store directly (version keys, recorder and USB
// states, system rows of the command table) pass no pipeline and are not
// reported.
#pragma once

#include <functional>
#include <string>

namespace msg {

struct StoreChange {
  const std::string& Key;  // data key
  const std::string& Value;
  const std::string& Client;  // "/cb", "/osc", ...; empty for a scene recall
  bool Recall = false;        // a value of a scene being loaded
};

// Called with the mixer-state lock held, right after the store took the
// value; keep it short and take no lock that is held while waiting for the
// mixer-state lock. One observer; a second is refused (logged, false) until
// an empty one removes the first.
bool InstallStoreChangeObserver(std::function<void(const StoreChange&)> observer);

void NotifyStoreChange(const StoreChange& change);

}  // namespace msg
