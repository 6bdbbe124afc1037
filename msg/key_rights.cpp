/*
 * Answers whether a user may read, write or run a key, from the installed rules and a cache of
 * earlier answers per user. The three questions share one routine and differ only in their bit
 * pair and the rule they call. One mutex guards rules, cache and refusal episodes; an atomic flag
 * beside it lets calls return without locking while no rules are installed.
 */
#include "msg/key_rights.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "platform/file_util.h"

namespace msg {
namespace {

// Two bits per question: whether it was decided, and whether the answer was yes. A granted write
// is stored as 4 + 8 = 12, a refused one as 4, and 0 means nothing is decided yet.
enum Decided : uint8_t {
  kReadKnown = 1,
  kRead = 2,
  kWriteKnown = 4,
  kWrite = 8,
  kRunKnown = 16,
  kRun = 32,
};

// The transparent hash lets find() take a string_view, so a cache hit builds no string.
struct RightsKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Decisions = std::unordered_map<std::string, uint8_t, RightsKeyHash, std::equal_to<>>;

// Keys come from outside too (a command row or UI key nobody knows): past
// this many a user's cache starts again rather than grow without end. The
// mixer's keys and commands are far fewer.
constexpr size_t kMaxCachedKeys = 16384;

struct RightsState {
  std::mutex mu;
  std::optional<RightsFile> file;                       // guarded by mu
  std::map<RightsUser, Decisions> cache;                // guarded by mu
  std::map<RightsUser, logger::LimitEpisode> refusals;  // guarded by mu
};
RightsState& rightsState = *new RightsState;  // never destroyed: doors may ask to the end
std::atomic<bool> rightsInForce{false};

// known and yes must be the bit pair that belongs to rule, or answers to different questions would
// mix in the cache.
bool decideOnce(const RightsUser& user, std::string_view key, uint8_t known, uint8_t yes,
                bool (UserRules::*rule)(std::string_view) const) {
  if (!rightsInForce.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(rightsState.mu);
  // The rules may have been removed between the flag check and the lock.
  if (!rightsState.file) return true;
  auto& decisions = rightsState.cache[user];
  auto it = decisions.find(key);
  if (it != decisions.end() && (it->second & known)) return it->second & yes;
  const bool granted = (rightsState.file->For(user).*rule)(key);
  if (it == decisions.end()) {
    // Clearing leaves no iterator in use: it was end() and is set again by the emplace.
    if (decisions.size() >= kMaxCachedKeys) decisions.clear();
    it = decisions.emplace(std::string(key), 0).first;
  }
  // Or-ing keeps the answers already held for the key's other questions.
  it->second |= known | (granted ? yes : 0);
  return granted;
}

std::string describeUser(const RightsUser& user) { return user ? "user " + *user : std::string("anonymous client"); }

}  // namespace

bool LoadRightsFile(const std::string& path, std::string& error) {
  const auto text = platform::ReadFile(path, &error);
  if (!text) {
    error = "rights file: " + error;
    return false;
  }
  auto file = RightsFile::Parse(*text, error);
  if (!file) {
    error = "rights file " + path + ", " + error;
    return false;
  }
  LOG_INFO("Rights file loaded, users", file->users.size(), path);
  InstallRights(std::move(file));
  return true;
}

void InstallRights(std::optional<RightsFile> file) {
  std::lock_guard lock(rightsState.mu);
  rightsInForce = file.has_value();
  rightsState.file = std::move(file);
  // Cached answers came from the previous rules and must go under the same lock.
  rightsState.cache.clear();
}

bool RightsOn() { return rightsInForce.load(std::memory_order_acquire); }

bool MayUserWriteKey(const RightsUser& user, std::string_view dataKey) {
  return decideOnce(user, dataKey, kWriteKnown, kWrite, &UserRules::MayWrite);
}

bool MayUserReadKey(const RightsUser& user, std::string_view dataKey) {
  return decideOnce(user, dataKey, kReadKnown, kRead, &UserRules::MayRead);
}

bool MayUserRunCommand(const RightsUser& user, std::string_view commandKey) {
  return decideOnce(user, commandKey, kRunKnown, kRun, &UserRules::MayRun);
}

void LogRefusal(const RightsUser& user, std::string_view what, std::string_view key) {
  uint64_t before = 0;
  {
    // The lock covers only the episode count and is released before the log line is written.
    std::lock_guard lock(rightsState.mu);
    if (!rightsState.refusals[user].Bite(&before)) return;
  }
  LOG_WARN("Refused, no right:", describeUser(user), what, key, "refused in the episode before:", before);
}

}  // namespace msg
