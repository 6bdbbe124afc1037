/*
 * Plays the UI application from a timed script that Tick polls. Each Tick counts the restart lines
 * in the calls log; a higher count makes restart() refill the script, and Tick then hands out what
 * has come due. Nothing is reported before the first restart.
 */
#include "sim/ui_app_life.h"

#include <fstream>

namespace sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kKeepAliveEvery = 1s;
constexpr auto kBootAttemptEvery = 300ms;
const std::string kDefault = "/_system/_default/";

}  // namespace

bool UiAppLife::ParseMode(const std::string& text, Mode& mode) {
  if (text == "normal") mode = Mode::kNormal;
  else if (text == "stall") mode = Mode::kStall;
  else if (text == "fail-boot") mode = Mode::kFailBoot;
  else return false;
  return true;
}

int UiAppLife::restartsSoFar() const {
  std::ifstream in(callsLog_);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line == "restartApp.sh ran") ++n;
  return n;
}

void UiAppLife::restart(Clock::time_point now) {
  alive_ = true;
  // Drops what is left of the previous life, so two boots never mix.
  script_.clear();
  script_.push_back({now, {kDefault + "sysStat", "hwInit"}});
  script_.push_back({now + 100ms, {kDefault + "sysStat", "dspBoot"}});
  nextBootAttempt_ = now + 100ms + kBootAttemptEvery;
  // The failing boot ends after its first dspBoot; Tick repeats that report from here on.
  if (mode_ == Mode::kFailBoot) return;
  script_.push_back({now + 300ms, {kDefault + "sysStat", "dspBooted"}});
  script_.push_back({now + 400ms, {kDefault + "uiReady", ""}});
  script_.push_back({now + 500ms, {kDefault + "audioReady", ""}});
  nextKeepAlive_ = now + 500ms + kKeepAliveEvery;
}

std::vector<UiAppLife::Report> UiAppLife::Tick(Clock::time_point now) {
  if (int restarts = restartsSoFar(); restarts > restartsSeen_) {
    restartsSeen_ = restarts;
    restart(now);
  }
  std::vector<Report> due;
  if (!alive_) return due;
  // Entries are pushed in time order, so checking the front is enough. A late Tick returns several
  // at once.
  while (!script_.empty() && script_.front().first <= now) {
    due.push_back(script_.front().second);
    script_.erase(script_.begin());
  }
  if (mode_ == Mode::kFailBoot && now >= nextBootAttempt_) {
    due.push_back({kDefault + "sysStat", "dspBoot"});
    nextBootAttempt_ = now + kBootAttemptEvery;
  }
  // Waits for the script to drain, so no keep-alive precedes audioReady.
  if (mode_ == Mode::kNormal && script_.empty() && now >= nextKeepAlive_) {
    due.push_back({kDefault + "keepAlive", ""});
    nextKeepAlive_ = now + kKeepAliveEvery;
  }
  return due;
}

}  // namespace sim
