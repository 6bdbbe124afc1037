// Addresses are the store's keys (data keys and UI keys) and the command rows
// as they stand; a few conveniences sit beside them ("/subscribe", "/dump",
// "/step", "/fade", "/scene", "/info", "/meters"). With arguments a key is
// set, without it is queried.
#include "osc/requests.h"

#include <algorithm>
#include <cmath>

#include "data/state_lock.h"
#include "data/store.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/key_rights.h"
#include "msg/number_text.h"
#include "osc/address.h"
#include "osc/values.h"

namespace osc {
namespace {

constexpr const char* kSceneLoadCommand = "/_system/_scene/load";

// One episode per cause, shared by all sources, so a run of one kind of refusal does not hide the
// first of another.
logger::LimitEpisode ignoredSources, overRate, malformed, unmappedSources, badRequests, readOnlySets;

// The sender of one datagram, filled in by HandleDatagram and handed to every request in it. Login
// stays empty when rights are off; with rights on, a source without a user gets no request
// handled.
struct Source {
  Peer Who;
  Access Grants = Access::None;
  std::optional<std::string> Login;
};

// A request that cannot be served: logged once per episode, told to the
// sender in one reply.
void refuse(Gateway& g, const Source& s, const std::string& address, const std::string& why) {
  if (uint64_t before = 0; badRequests.Bite(&before))
    LOG_WARN("OSC request refused:", PeerText(s.Who), address, why, "; refused in the episode before:", before);
  // Takes Mu itself, and std::mutex is not recursive: code that already holds Mu must call
  // SendReplyLocked instead, as subscribe, dump and meters do.
  std::lock_guard lock(g.Mu);
  SendReplyLocked(g, s.Who, {"/error", {String(address), String(why)}});
}

void reply(Gateway& g, const Source& s, Message m) {
  std::lock_guard lock(g.Mu);
  SendReplyLocked(g, s.Who, m);
}

// Answers under the address that was asked, which may be a UI key, with the value stored under its
// data key. Without a token the answer is dropped, not queued.
void sendValue(Gateway& g, const Source& s, const std::string& address, const std::string& dataKey) {
  const auto d = ValueMessage(address, dataKey, data::GetValue(dataKey));
  std::lock_guard lock(g.Mu);
  if (g.Rates.Take(s.Who.Address, Clock::now())) SendDatagram(g, s.Who, d);
}

// On false the sender has already been told, so callers just return.
bool mayControl(Gateway& g, const Source& s, const std::string& address) {
  if (s.Grants == Access::Control) return true;
  if (uint64_t before = 0; readOnlySets.Bite(&before))
    LOG_WARN("OSC change from a read-only source refused:", PeerText(s.Who), address,
             "; refused in the episode before:", before);
  std::lock_guard lock(g.Mu);
  SendReplyLocked(g, s.Who, {"/error", {String(address), String("read-only source")}});
  return false;
}

void submit(const Source& s, const std::string& type, const std::string& address, const std::string& text) {
  SubmitHeld(s.Login, type, address, text);
}

// Knows UI keys only. On nullopt, query tries the address as a data key, while set tries it as a
// command row.
std::optional<std::string> dataKeyOf(const std::string& address) {
  auto it = data::UiToDataMap.find(address);
  if (it == data::UiToDataMap.end()) return std::nullopt;
  return std::string(it->second);
}

// "/_module/_submodule/para" of a pair the service has command rows for; a
// mistyped key is not passed on as a command.
bool isCommandRow(const std::string& address) {
  const auto levels = SplitAddress(address);
  if (levels.size() != 3 || levels[2].empty()) return false;
  // The slashes are put back for the lookup: "/_system/_scene/load" asks for the pair "/_system"
  // and "/_scene". The last level must not be empty but is not checked further here.
  return msg::HasCommandRows("/" + std::string(levels[0]), "/" + std::string(levels[1]));
}

// The UI keys a patterned address names, sorted; nullopt when too many.
std::optional<std::vector<std::string>> expandPattern(const std::string& pattern) {
  std::vector<std::string> keys;
  for (const auto& [uiKey, dataKey] : data::UiToDataMap) {
    if (!PatternMatches(pattern, uiKey)) continue;
    // Exactly 64 matches pass; the 65th gives up the whole pattern rather than cutting the list,
    // so a set does not reach just some of the named keys.
    if (keys.size() >= kMaxPatternMatches) return std::nullopt;
    keys.emplace_back(uiKey);
  }
  // Gives replies and sets an order that does not depend on the table's.
  std::sort(keys.begin(), keys.end());
  return keys;
}

void query(Gateway& g, const Source& s, const std::vector<std::string>& addresses) {
  std::vector<SharedBytes> messages;
  for (const auto& address : addresses) {
    const auto dataKey = dataKeyOf(address).value_or(address);
    // Rights go by the data key, whichever name was asked. A refused address gets its own error
    // and the others are still answered.
    if (!msg::MayUserReadKey(s.Login, dataKey)) {
      refuse(g, s, address, "no right to read");
      continue;
    }
    auto it = data::DataKVMap.find(dataKey);
    if (it == data::DataKVMap.end()) {
      refuse(g, s, address, "unknown key");
      continue;
    }
    messages.push_back(std::make_shared<const Datagram>(ValueMessage(address, dataKey, it->second)));
  }
  // Locked only now because refuse, in the loop above, takes Mu too. Each datagram costs a token;
  // when they run out the rest of the answer is dropped, where a dump would wait for more.
  std::lock_guard lock(g.Mu);
  for (const auto& d : PackDatagrams(messages))
    if (!g.Rates.Take(s.Who.Address, Clock::now())) break;
    else SendDatagram(g, s.Who, d);
}

// Sets one key or runs one command. An address in the UI table becomes a data change, with the
// argument converted by the rules of its data key; any other must be a command row and is
// converted under its own address.
void set(Gateway& g, const Source& s, const std::string& address, const Arg& arg) {
  if (!mayControl(g, s, address)) return;
  const auto dataKey = dataKeyOf(address);
  if (!dataKey) {
    if (!isCommandRow(address)) return refuse(g, s, address, "unknown key");
    std::string why;
    auto text = TextOfArg(address, arg, why);
    if (!text) return refuse(g, s, address, why);
    return submit(s, "/command", address, *text);
  }
  if (arg.Type == 's' && arg.Text == "toggle") {
    if (!IsSwitchKey(*dataKey)) return refuse(g, s, address, "toggle on a key that is no switch");
    // "1" becomes "0" and any other stored text becomes "1". The answer below reads the store
    // again rather than repeating the text submitted here.
    submit(s, "/dataChange", address, data::GetValue(*dataKey) == "1" ? "0" : "1");
    // A button deck shows the state it caused, subscribed or not.
    if (msg::MayUserReadKey(s.Login, *dataKey)) sendValue(g, s, address, *dataKey);
    return;
  }
  std::string why;
  auto text = TextOfArg(*dataKey, arg, why);
  if (!text) return refuse(g, s, address, why);
  submit(s, "/dataChange", address, *text);
}

// NaN and infinity give nullopt, so callers can trust their range checks: NaN compares false with
// both limits and would otherwise pass as a fade length.
std::optional<double> realArg(const Arg& a) {
  if ((a.Type == 'f' || a.Type == 'd') && std::isfinite(a.Real)) return a.Real;
  if (a.Type == 'i' || a.Type == 'h') return static_cast<double>(a.Int);
  return std::nullopt;
}

// A fader or send level named by the first argument, which this source may change.
std::optional<std::string> levelKeyArg(Gateway& g, const Source& s, const Message& m, size_t args) {
  // The count is tested first, so Args[0] exists when its type is read. After success, callers may
  // read the other arguments up to that count without a check.
  if (m.Args.size() != args || m.Args[0].Type != 's') {
    refuse(g, s, m.Address, "arguments: key and " + std::to_string(args - 1) + " more");
    return std::nullopt;
  }
  const auto dataKey = dataKeyOf(m.Args[0].Text);
  if (!dataKey || !IsFaderLawKey(*dataKey)) {
    // Cut here because the length check in handleMessage covers the address, not the arguments.
    refuse(g, s, m.Address, "not a fader or send level: " + m.Args[0].Text.substr(0, kMaxAddressBytes));
    return std::nullopt;
  }
  return dataKey;
}

void step(Gateway& g, const Source& s, const Message& m) {
  if (!mayControl(g, s, m.Address)) return;
  const auto key = levelKeyArg(g, s, m, 2);
  if (!key) return;
  const auto db = realArg(m.Args[1]);
  if (!db) return refuse(g, s, m.Address, "step is not a number of dB");
  // A stored text that is no number counts as -76 dB, the lower limit fade uses too.
  const double current = msg::ParseReal(data::GetValue(*key)).value_or(-76);
  submit(s, "/dataChange", m.Args[0].Text, SteppedLevel(current, *db));
}

void fade(Gateway& g, const Source& s, const Message& m) {
  if (!mayControl(g, s, m.Address)) return;
  const auto key = levelKeyArg(g, s, m, 3);
  if (!key) return;
  // The target as a set gives it: a 0..1 position, or a dB text.
  std::optional<double> target;
  // The type decides the unit: the text "-10" is -10 dB, while a number, even the integer 1, is a
  // fader position.
  if (m.Args[1].Type == 's') target = msg::ParseReal(m.Args[1].Text);
  else if (auto p = realArg(m.Args[1])) target = DbOfPosition(*p);
  const auto seconds = realArg(m.Args[2]);
  if (!target) return refuse(g, s, m.Address, "target is no position or level");
  // Both ends are allowed. With 0 seconds the fade finishes on the next tick.
  if (!seconds || *seconds < 0 || *seconds > kMaxFadeSeconds) return refuse(g, s, m.Address, "seconds out of range");
  // Checked now, while the sender can still be told: the steps are submitted later by the tick
  // task, which sends no error reply.
  if (!msg::MayUserWriteKey(s.Login, *key)) return refuse(g, s, m.Address, "no right to change " + *key);
  const double from = msg::ParseReal(data::GetValue(*key)).value_or(-76);
  // LastText starts as the stored text, so a first step that would not change it is not submitted.
  // The mixer-state lock, held since HandleDatagram, keeps the start level current until the fade
  // is in the list.
  Fade f{.Key = *key,
         .FromDb = from,
         .ToDb = std::clamp(*target, -76.0, 10.0),
         .Start = Clock::now(),
         .Length = std::chrono::duration<double>(*seconds),
         .Login = s.Login,
         .LastText = data::GetValue(*key)};
  std::lock_guard lock(g.Mu);
  if (!g.FadeList.Start(std::move(f)))
    SendReplyLocked(g, s.Who, {"/error", {String(m.Address), String("16 fades run already")}});
  // With no subscribers the idle tick task waits without a time limit, so the fade would not move
  // without this.
  g.Wake.Notify();
}

void scene(Gateway& g, const Source& s, const Message& m) {
  if (!mayControl(g, s, m.Address)) return;
  if (m.Args.size() != 1) return refuse(g, s, m.Address, "one argument: a scene number or name");
  std::optional<std::string> name;
  if (m.Args[0].Type == 's') {
    // An empty std::function throws when called, hence the test first; without the host's function
    // the request ends as "no such scene".
    if (g.Host.SceneListed && g.Host.SceneListed(m.Args[0].Text)) name = m.Args[0].Text;
  } else if (auto n = realArg(m.Args[0]); n && *n >= 1 && *n <= 100000 && std::floor(*n) == *n) {
    // Whole numbers from 1 to 100000 get here, so the cast is exact; 0 or 2.5 ends as "no such
    // scene".
    if (g.Host.SceneNameAt) name = g.Host.SceneNameAt(static_cast<int>(*n));
  }
  if (!name) return refuse(g, s, m.Address, "no such scene");
  // The load goes by name even when a number was sent, since a number is just a place in the list.
  submit(s, "/command", kSceneLoadCommand, *name);
}

void subscribe(Gateway& g, const Source& s, const Message& m) {
  std::string filter = "#";
  if (!m.Args.empty()) {
    if (m.Args.size() != 1 || m.Args[0].Type != 's' || !ValidFilter(m.Args[0].Text))
      return refuse(g, s, m.Address, "filter: a key with + and # levels");
    filter = m.Args[0].Text;
  }
  std::lock_guard lock(g.Mu);
  const auto result = g.Subs.Subscribe(s.Who, s.Login, filter, Clock::now());
  if (result == SubscribeResult::Full) {
    SendReplyLocked(g, s.Who, {"/error", {String(m.Address), String("16 subscribers already")}});
  } else if (result == SubscribeResult::TooManyFilters) {
    SendReplyLocked(g, s.Who, {"/error", {String(m.Address), String("8 filters already")}});
  } else {
    // Other successful results are confirmed as well but not logged, and each confirmation carries
    // the lease in seconds.
    if (result == SubscribeResult::Added) LOG_INFO("OSC subscriber added", PeerText(s.Who), filter);
    SendReplyLocked(g, s.Who, {"/subscribed", {String(filter), Int32(std::chrono::seconds(kLease).count())}});
    // Moves an idle tick task from its open-ended wait to the timed one, which heartbeats and
    // lease ends rely on.
    g.Wake.Notify();
  }
}

void unsubscribe(Gateway& g, const Source& s) {
  std::lock_guard lock(g.Mu);
  if (g.Subs.Unsubscribe(s.Who)) LOG_INFO("OSC subscriber left", PeerText(s.Who));
  // A dump needs no subscription, so this also stops one for a peer that never subscribed. The
  // confirmation goes out in either case.
  g.Dumps.erase(s.Who);
  SendReplyLocked(g, s.Who, {"/unsubscribed", {}});
}

// Every key the source may read, queued and sent paced by the tick task.
void dump(Gateway& g, const Source& s, const Message& m) {
  std::vector<SharedBytes> messages;
  for (const auto& [dataKey, uiKeys] : data::DataToUiMap) {
    const std::string key(dataKey);
    if (!msg::MayUserReadKey(s.Login, key)) continue;
    messages.push_back(std::make_shared<const Datagram>(ValueMessage(key, key, data::GetValue(key))));
  }
  // An encoded message begins with its address, so sorting the bytes puts the dump in address
  // order.
  std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return *a < *b; });
  auto datagrams = PackDatagrams(messages);
  // Queued last, with the number of values, not datagrams, so the receiver can tell whether some
  // were lost.
  datagrams.push_back(EncodeMessage({"/dump/done", {Int32(static_cast<int32_t>(messages.size()))}}));
  std::lock_guard lock(g.Mu);
  // A peer whose dump is still running is let through at the limit, as it takes no new place.
  if (g.Dumps.size() >= kMaxDumps && !g.Dumps.contains(s.Who)) {
    SendReplyLocked(g, s.Who, {"/error", {String(m.Address), String("too many dumps running")}});
    return;
  }
  // Replaces what was left of the peer's earlier dump, so a repeated request starts again from the
  // first key.
  g.Dumps[s.Who] = {std::make_move_iterator(datagrams.begin()), std::make_move_iterator(datagrams.end())};
  g.Wake.Notify();
}

void meters(Gateway& g, const Source& s, const Message& m) {
  const auto hz = m.Args.size() == 1 ? realArg(m.Args[0]) : std::nullopt;
  if (!hz || *hz < 0 || *hz > kMaxMeterHz) return refuse(g, s, m.Address, "one argument: frames per second 0..20");
  std::lock_guard lock(g.Mu);
  // The pointer is good only while Mu is held: the tick task expires subscribers under the same
  // lock.
  Subscriber* sub = g.Subs.Find(s.Who);
  if (!sub) {
    SendReplyLocked(g, s.Who, {"/error", {String(m.Address), String("subscribe first")}});
    return;
  }
  // The fraction is cut off: 7.5 gives 7 frames per second, and anything below 1 gives 0, which
  // stops the frames.
  sub->MeterHz = static_cast<int>(*hz);
  sub->NextMeter = Clock::now();
  g.Wake.Notify();
}

void info(Gateway& g, const Source& s) {
  reply(g, s, {"/info", {String(g.Host.Version), Int32(static_cast<int32_t>(UptimeSeconds(g))), String(g.BootId)}});
}

// Handles every address that is not one of the fixed requests. A pattern is first expanded to UI
// keys, then the arguments decide: none queries, one sets, more are refused.
void keyMessage(Gateway& g, const Source& s, const Message& m) {
  std::vector<std::string> addresses{m.Address};
  if (HasPatternChars(m.Address)) {
    if (!ValidPattern(m.Address)) return refuse(g, s, m.Address, "a pattern in one level at most");
    auto keys = expandPattern(m.Address);
    if (!keys) return refuse(g, s, m.Address, "pattern names too many keys");
    if (keys->empty()) return refuse(g, s, m.Address, "pattern names no key");
    addresses = std::move(*keys);
  }
  if (m.Args.empty()) return query(g, s, addresses);
  if (m.Args.size() != 1) return refuse(g, s, m.Address, "one argument sets a key");
  // Each key is set on its own: one refusal sends its error and the remaining keys still go ahead.
  for (const auto& address : addresses) set(g, s, address, m.Args[0]);
}

void handleMessage(Gateway& g, const Source& s, const Message& m) {
  LOG_DEBUG("OSC message", PeerText(s.Who), m.Address.substr(0, kMaxAddressBytes), m.Args.size());
  // No key is this long: refused before anything echoes it back whole.
  if (m.Address.size() > kMaxAddressBytes)
    return refuse(g, s, m.Address.substr(0, kMaxAddressBytes), "address too long");
  if (m.Address == "/subscribe") return subscribe(g, s, m);
  if (m.Address == "/unsubscribe") return unsubscribe(g, s);
  if (m.Address == "/dump") return dump(g, s, m);
  if (m.Address == "/meters") return meters(g, s, m);
  if (m.Address == "/info") return info(g, s);
  if (m.Address == "/step") return step(g, s, m);
  if (m.Address == "/fade") return fade(g, s, m);
  if (m.Address == "/scene") return scene(g, s, m);
  keyMessage(g, s, m);
}

}  // namespace

// Runs on the receive task. The gates go from source to rate, decoding and user, and a datagram
// stopped at one of them is dropped without a reply.
void HandleDatagram(Gateway& g, const Peer& from, std::span<const uint8_t> bytes) {
  Source s{from, AccessOf(g.Allow, from.Address), std::nullopt};
  if (s.Grants == Access::None) {
    if (uint64_t before = 0; ignoredSources.Bite(&before))
      LOG_WARN("OSC datagram from a source not allowed ignored:", PeerText(from),
               "; ignored in the episode before:", before);
    return;
  }
  {
    std::lock_guard lock(g.Mu);
    // Taken before decoding, so a malformed datagram costs a token too. A bundle costs one,
    // however many messages it holds, and Mu is released before the mixer-state lock is taken, as
    // the lock order demands.
    if (!g.Rates.Take(from.Address, Clock::now())) {
      if (uint64_t before = 0; overRate.Bite(&before))
        LOG_WARN("OSC source over its rate, datagrams dropped:", PeerText(from),
                 "; dropped in the episode before:", before);
      return;
    }
  }
  std::vector<Message> messages;
  std::string error;
  if (!DecodeDatagram(bytes, messages, &error)) {
    if (uint64_t before = 0; malformed.Bite(&before))
      LOG_WARN("OSC datagram malformed, ignored:", PeerText(from), bytes.size(), "bytes,", error,
               "; ignored in the episode before:", before);
    return;
  }
  if (msg::RightsOn()) {
    s.Login = UserOf(g.Users, from.Address);
    if (!s.Login) {
      if (uint64_t before = 0; unmappedSources.Bite(&before))
        LOG_WARN("OSC source maps to no rights user, refused:", PeerText(from),
                 "; refused in the episode before:", before);
      return;
    }
  }
  // Held for the whole datagram, so changes made under this lock elsewhere cannot fall between the
  // messages of a bundle. The handlers read the store tables and call SubmitHeld relying on it.
  data::MixerStateGuard guard(data::MixerStateMutex);
  for (const auto& m : messages) handleMessage(g, s, m);
}

}  // namespace osc
