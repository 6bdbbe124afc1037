// Load generator for the parameter-change benchmark: app1 publishes fader
// changes at a fixed rate (QoS 2, as the apps do), a second client receives on
// a given topic and times each change from the moment its PUBLISH is written
// to the moment it arrives. Both clients speak MQTT over plain sockets from
// one thread, so the generator costs little next to what it measures.
//
//   zr56_bench_changes HOST:PORT RECEIVER_ID RECEIVE_TOPIC RATE SECONDS [WAIT_SECONDS [FIRST]]
//
// After the last change is sent it waits at most WAIT_SECONDS (30) for the
// rest. Changes are numbered from FIRST (0), so runs one after another can
// tell their changes apart. Prints
// "sent=<n> received=<n> p50_ms=<x> p99_ms=<x> per_s=<x>" and then
// max_ms, dup (changes received twice), foreign (not of this run),
// reordered, send_s (first to last write), received_during (arrived by the
// last write), last_arrival_s, max_backlog (changes written but not yet
// received, at worst), max_inflight (QoS 2 ids), behind_ms (how late a
// write was against the schedule at worst), pushback_ms (the longest time
// due changes waited because the broker did not take them: socket full or
// all ids in flight) and bad_acks (PUBREC or PUBCOMP for an id not waiting
// for it). With ZR56_BENCH_TRACE=FILE it
// also writes each change's number, latency (ms) and arrival time (s from the
// start) in arrival order.
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/messaging/change_receiver.h"
#include "bench/messaging/change_sender.h"
#include "bench/messaging/mqtt_link.h"

namespace {

using bench::Clock;
constexpr const char* kSendTopic = "/client/bench1/dataChange/_ch1/_output/fader";
// Changes due within this much of each other leave in one write: a floor on
// the pause between wake-ups, which sets the batch size at high rates.
constexpr auto kMinTick = std::chrono::microseconds(100);

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Which of a link's events the loop waits for: reading always, writing while
// output is left over.
class Interest {
 public:
  Interest(int epoll, bench::MqttLink& link) : epoll_(epoll), link_(link) { set(false, EPOLL_CTL_ADD); }
  void Update() {
    bool want = link_.Unwritten() > 0;
    if (want != writing_) set(want, EPOLL_CTL_MOD);
  }

 private:
  void set(bool writing, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | (writing ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    ev.data.fd = link_.fd();
    if (::epoll_ctl(epoll_, op, link_.fd(), &ev) != 0) bench::Die("epoll_ctl");
    writing_ = writing;
  }
  int epoll_;
  bench::MqttLink& link_;
  bool writing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8)
    bench::Die("usage: HOST:PORT RECEIVER_ID RECEIVE_TOPIC RATE SECONDS [WAIT_SECONDS [FIRST]]");
  std::string address = argv[1];
  auto colon = address.rfind(':');
  if (colon == std::string::npos) bench::Die("address is HOST:PORT");
  std::string host = address.substr(0, colon);
  auto port = static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
  double rate = std::atof(argv[4]);
  if (rate <= 0) bench::Die("rate must be positive");
  size_t total = static_cast<size_t>(rate * std::atof(argv[5]));
  auto wait =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(argc > 6 ? std::atof(argv[6]) : 30.0));
  uint64_t first = argc > 7 ? std::strtoull(argv[7], nullptr, 10) : 0;

  // Both apps log in as this user when the broker asks for logins.
  const char* user = std::getenv("ZR56_BENCH_USER");
  const char* password = std::getenv("ZR56_BENCH_PASSWORD");
  const std::string login = user ? user : "", secret = password ? password : "";
  bench::MqttLink receiverLink(host, port, argv[2], login, secret);
  receiverLink.Subscribe(argv[3], 2);
  bench::MqttLink senderLink(host, port, "bench1", login, secret);
  bench::ChangeSender sender(senderLink, kSendTopic, first, total, rate);
  bench::ChangeReceiver receiver(receiverLink, first, total);
  receiverLink.MakeNonBlocking();
  senderLink.MakeNonBlocking();

  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) bench::Die("epoll_create1");
  Interest senderInterest(epoll, senderLink), receiverInterest(epoll, receiverLink);
  const auto start = Clock::now();
  sender.Start(start);
  // Until the last change is written, the wait is counted from its due time.
  auto deadline = sender.DueAt(total) + wait;
  Clock::time_point lastWrite{};
  size_t receivedDuring = 0;
  size_t maxBacklog = 0;
  for (;;) {
    auto now = Clock::now();
    sender.AppendDue(now);
    if (!senderLink.Flush()) bench::Die("the broker closed app1's connection");
    sender.Stamp(now);
    if (!receiverLink.Flush()) bench::Die("the broker closed the receiver's connection");
    if (sender.Written() > receiver.Received())
      maxBacklog = std::max(maxBacklog, sender.Written() - receiver.Received());
    if (sender.AllWritten() && lastWrite == Clock::time_point{}) {
      lastWrite = now;
      receivedDuring = receiver.Received();
      deadline = now + wait;
    }
    bool complete = sender.AllWritten() && receiver.Received() == total && sender.InFlight() == 0 &&
                    receiver.Settled() && senderLink.Unwritten() == 0 && receiverLink.Unwritten() == 0;
    if (complete || now >= deadline) break;

    senderInterest.Update();
    receiverInterest.Update();
    // Sleep until the next change is due (the deadline at the latest), or
    // until a link has something.
    auto due = sender.NextDue(now);
    auto wake = std::min(due == Clock::time_point::max() ? due : std::max(due, now + kMinTick), deadline);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count();
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    epoll_event events[2];
    int n = ::epoll_pwait2(epoll, events, 2, &timeout, nullptr);
    if (n < 0 && errno != EINTR) bench::Die("epoll_pwait2");
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == senderLink.fd()) {
        if (!senderLink.ReadPackets([&](const bench::Packet& p) { sender.OnPacket(p); }))
          bench::Die("the broker closed app1's connection");
      } else if (fd == receiverLink.fd()) {
        auto at = Clock::now();
        if (!receiverLink.ReadPackets([&](const bench::Packet& p) { receiver.OnPacket(p, at, sender.SentAt()); }))
          bench::Die("the broker closed the receiver's connection");
      }
    }
  }
  if (lastWrite == Clock::time_point{}) {
    lastWrite = Clock::now();
    receivedDuring = receiver.Received();
  }
  senderLink.Disconnect();
  receiverLink.Disconnect();

  const auto& latencies = receiver.LatenciesMs();
  double activeSeconds = receiver.Received() > 0 ? seconds(receiver.LastArrival() - start) : 0;
  std::printf(
      "sent=%zu received=%zu p50_ms=%.3f p99_ms=%.3f per_s=%.0f max_ms=%.3f dup=%zu foreign=%zu reordered=%zu "
      "send_s=%.3f received_during=%zu last_arrival_s=%.3f max_backlog=%zu max_inflight=%u behind_ms=%.1f "
      "pushback_ms=%.1f bad_acks=%llu\n",
      sender.Written(), receiver.Received(), percentile(latencies, 0.5), percentile(latencies, 0.99),
      activeSeconds > 0 ? static_cast<double>(receiver.Received()) / activeSeconds : 0.0,
      latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), receiver.Duplicates(),
      receiver.Foreign(), receiver.OutOfOrder(), seconds(lastWrite - start), receivedDuring, activeSeconds, maxBacklog,
      sender.MaxInFlight(), seconds(sender.MaxBehind()) * 1000, seconds(sender.MaxPushback(lastWrite)) * 1000,
      static_cast<unsigned long long>(sender.UnexpectedAcks()));
  std::fflush(stdout);
  // For finding where a tail comes from: each change's number and latency.
  if (const char* trace = std::getenv("ZR56_BENCH_TRACE")) {
    if (FILE* f = std::fopen(trace, "w")) {
      for (size_t i = 0; i < latencies.size(); ++i) {
        uint64_t n = receiver.Arrivals()[i];
        double arrivedS = seconds(sender.SentAt()[n - first] - start) + latencies[i] / 1000;
        std::fprintf(f, "%llu %.3f %.6f\n", static_cast<unsigned long long>(n), latencies[i], arrivedS);
      }
      std::fclose(f);
    }
  }
  return 0;
}
