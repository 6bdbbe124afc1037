#include "osc/gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "data/state_lock.h"
#include "logger/logger.h"
#include "msg/echo_payload.h"
#include "msg/key_rights.h"
#include "msg/store_changes.h"
#include "msg/user_input.h"
#include "osc/gateway_state.h"
#include "osc/requests.h"
#include "osc/values.h"
#include "web/meter_ws_data.h"

namespace osc {
namespace {

constexpr const char* kClientId = "osc";
constexpr auto kHeartbeat = std::chrono::seconds(1);
constexpr auto kBusyTick = std::chrono::milliseconds(10);

// Set on the tick task while it applies fade steps: those changes are the
// fade's own and must not cancel it.
thread_local bool applyingFadeStep = false;

std::string newBootId() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

bool mayRead(const std::optional<std::string>& login, const std::string& key) {
  return msg::MayUserReadKey(login, key);
}

void onStoreChange(Gateway& g, const msg::StoreChange& c) {
  std::lock_guard lock(g.Mu);
  if (c.Recall) {
    g.FadeList.CancelAll();
  } else if (!applyingFadeStep) {
    g.FadeList.CancelKey(c.Key);
  }
  if (g.Subs.Empty()) return;
  g.Subs.Offer(c.Key, mayRead, [&] { return ValueMessage(c.Key, c.Key, c.Value); });
  g.Wake.Notify();
}

void applyFadeSteps(Gateway& g) {
  {
    std::lock_guard lock(g.Mu);
    if (g.FadeList.Empty()) return;
  }
  // A scene recall or another change between the step's making and its
  // application would be overwritten by a stale step: both under one lock.
  data::MixerStateGuard guard(data::MixerStateMutex);
  std::vector<FadeStep> steps;
  {
    std::lock_guard lock(g.Mu);
    steps = g.FadeList.Steps(Clock::now());
  }
  applyingFadeStep = true;
  for (const auto& s : steps) SubmitHeld(s.Login, "/dataChange", s.Key, s.Text);
  applyingFadeStep = false;
}

struct Outgoing {
  Peer To;
  Datagram Bytes;
};

// The pending changes of a subscriber, kDatagramsPerTick at most; the rest
// waits (still coalesced) for the next flush.
void flushPending(Subscriber& s, Clock::time_point now, std::vector<Outgoing>& out) {
  if (s.Pending.empty() || now - s.LastFlush < kFlushInterval) return;
  std::vector<SharedBytes> messages;
  messages.reserve(s.Pending.size());
  for (const auto& [key, message] : s.Pending) messages.push_back(message);
  size_t consumed = 0;
  for (auto& d : PackDatagrams(messages, kDatagramsPerTick, &consumed)) out.push_back({s.Who, std::move(d)});
  s.Pending.erase(s.Pending.begin(), std::next(s.Pending.begin(), static_cast<std::ptrdiff_t>(consumed)));
  s.LastFlush = now;
}

void meterFrame(Subscriber& s, Clock::time_point now, std::vector<Outgoing>& out) {
  if (s.MeterHz <= 0 || now < s.NextMeter) return;
  const auto frame = web::meterWsData.Snapshot();
  const std::span<const uint8_t> levels(frame->data() + web::kMeterWsHeaderSize,
                                        web::kMeterWsFrameSize - web::kMeterWsHeaderSize);
  out.push_back({s.Who, EncodeMessage({"/meters", {BlobOf(levels)}})});
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / s.MeterHz));
  s.NextMeter = std::max(s.NextMeter + period, now);
  if (s.NextMeter == now) s.NextMeter = now + period;
}

// Dumps go at kDatagramsPerTick per tick, and only while the source has
// tokens: a spoofed source cannot turn one request into a flood.
void paceDumps(Gateway& g, Clock::time_point now, std::vector<Outgoing>& out) {
  for (auto it = g.Dumps.begin(); it != g.Dumps.end();) {
    for (int n = 0; n < kDatagramsPerTick && !it->second.empty(); ++n) {
      if (!g.Rates.Take(it->first.Address, now)) break;
      out.push_back({it->first, std::move(it->second.front())});
      it->second.pop_front();
    }
    it = it->second.empty() ? g.Dumps.erase(it) : std::next(it);
  }
}

// One round of the tick task; true while there is work that needs the next
// tick soon.
bool tick(Gateway& g, Clock::time_point& nextHeartbeat) {
  applyFadeSteps(g);
  const auto now = Clock::now();
  std::vector<Outgoing> out;
  bool busy = false;
  {
    std::lock_guard lock(g.Mu);
    for (const auto& peer : g.Subs.Expire(now)) LOG_INFO("OSC subscription lapsed", PeerText(peer));
    const bool beat = now >= nextHeartbeat;
    if (beat) nextHeartbeat = now + kHeartbeat;
    const Datagram heartbeat =
        EncodeMessage({"/heartbeat", {Int32(static_cast<int32_t>(UptimeSeconds(g))), String(g.BootId)}});
    for (auto& s : g.Subs.All()) {
      flushPending(s, now, out);
      meterFrame(s, now, out);
      if (beat) out.push_back({s.Who, heartbeat});
      busy = busy || !s.Pending.empty() || s.MeterHz > 0;
    }
    paceDumps(g, now, out);
    busy = busy || !g.Dumps.empty() || !g.FadeList.Empty();
  }
  for (const auto& o : out) SendDatagram(g, o.To, o.Bytes);
  return busy;
}

void tickThread(Gateway& g) {
  auto nextHeartbeat = Clock::now() + kHeartbeat;
  while (true) {
    if (tick(g, nextHeartbeat)) {
      std::this_thread::sleep_for(kBusyTick);
      continue;
    }
    bool subscribers = false;
    {
      std::lock_guard lock(g.Mu);
      subscribers = !g.Subs.Empty();
    }
    // Idle: wake for the next heartbeat or lease end, or when work comes.
    if (subscribers) g.Wake.WaitFor(std::max(Clock::duration::zero(), nextHeartbeat - Clock::now()));
    else g.Wake.Wait();
  }
}

void receiveThread(Gateway& g) {
  // Room for a few bytes more than the decoder takes, so an oversized
  // datagram is seen as such and refused, not cut and read.
  std::vector<uint8_t> buffer(kMaxDatagramBytes + 4);
  while (true) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(g.Fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno != EINTR) LOG_ERROR("OSC receive failed", std::strerror(errno));
      continue;
    }
    const Peer peer{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    HandleDatagram(g, peer, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
}

int openSocket(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

std::string PeerText(const Peer& peer) {
  in_addr a{htonl(peer.Address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return fmt::format("{}:{}", text, peer.Port);
}

void SendDatagram(const Gateway& g, const Peer& to, const Datagram& bytes) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(to.Address);
  addr.sin_port = htons(to.Port);
  // A full socket buffer drops the datagram as the network would.
  sendto(g.Fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

bool SendReplyLocked(Gateway& g, const Peer& to, const Message& reply) {
  if (!g.Rates.Take(to.Address, Clock::now())) return false;
  SendDatagram(g, to, EncodeMessage(reply));
  return true;
}

std::vector<Datagram> PackDatagrams(const std::vector<SharedBytes>& messages, size_t maxDatagrams, size_t* consumed) {
  std::vector<Datagram> out;
  size_t i = 0;
  while (i < messages.size() && out.size() < maxDatagrams) {
    // As many as fit in one bundle (header 16 bytes, 4 per element).
    size_t bytes = 16, end = i;
    while (end < messages.size() && (end == i || bytes + 4 + messages[end]->size() <= kMaxReplyBytes))
      bytes += 4 + messages[end++]->size();
    if (end - i == 1) {
      out.push_back(*messages[i]);
    } else {
      std::vector<Datagram> elements;
      for (size_t k = i; k < end; ++k) elements.push_back(*messages[k]);
      out.push_back(EncodeBundle(elements));
    }
    i = end;
  }
  if (consumed) *consumed = i;
  return out;
}

Datagram ValueMessage(const std::string& address, const std::string& dataKey, const std::string& value) {
  auto args = ArgsOfValue(dataKey, value);
  return EncodeMessage({address, std::move(args)});
}

void SubmitHeld(const std::optional<std::string>& login, const std::string& type, const std::string& address,
                const std::string& text) {
  msg::UiEvent event;
  event.Type = type;
  event.Topic = "/client/" + std::string(kClientId) + type + address;
  event.Payload = msg::EchoPayload(text);
  msg::UserInputEventHandleHeld(event, msg::EventUser{login, kClientId});
}

int64_t UptimeSeconds(const Gateway& g) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - g.Started).count();
}

bool StartOscGateway(const OscConfig& config, OscHost host) {
  for (const auto& problem : config.Problems) LOG_WARN("OSC configuration:", problem);
  const int fd = openSocket(config.Port);
  if (fd < 0) {
    LOG_ERROR("OSC gateway cannot bind UDP port", config.Port, std::strerror(errno));
    return false;
  }
  // Lives as long as the process, like its tasks.
  auto* g = new Gateway;
  g->Fd = fd;
  g->Host = std::move(host);
  g->Allow = config.Allow ? *config.Allow : DefaultAllowList();
  g->Users = config.Users;
  g->BootId = newBootId();
  msg::InstallStoreChangeObserver([g](const msg::StoreChange& c) { onStoreChange(*g, c); });
  std::thread([g] { receiveThread(*g); }).detach();
  std::thread([g] { tickThread(*g); }).detach();
  LOG_INFO("OSC gateway listening on UDP port", config.Port, "sources allowed:", g->Allow.size(), "networks");
  return true;
}

}  // namespace osc
