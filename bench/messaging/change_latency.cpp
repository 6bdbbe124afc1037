// Load generator for the parameter-change benchmark: app1 publishes fader
// changes at a fixed rate (QoS 2, as the apps do), a second client receives on
// a given topic and times each change from its publish to its arrival.
//
//   zr56_bench_changes HOST:PORT RECEIVER_ID RECEIVE_TOPIC RATE SECONDS
//
// Prints "sent=<n> received=<n> p50_ms=<x> p99_ms=<x> per_s=<x>". With
// ZR56_BENCH_TRACE=FILE it also writes each change's number and latency.
#include <MQTTAsync.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/no_delay.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSendTopic = "/client/bench1/dataChange/_ch1/_output/fader";

struct Timings {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> sentAt;
  std::vector<double> latenciesMs;
  std::vector<size_t> arrivals;  // change numbers in arrival order
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "zr56_bench_changes: %s\n", what.c_str());
  std::exit(1);
}

// The change number travels in the value: "-<fader>:<n>".
int onMessage(void* context, char* topic, int, MQTTAsync_message* message) {
  auto& t = *static_cast<Timings*>(context);
  std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topic);
  auto colon = payload.rfind(':');
  if (colon == std::string::npos) return 1;
  size_t n = std::strtoul(payload.c_str() + colon + 1, nullptr, 10);
  auto now = Clock::now();
  std::lock_guard lock(t.mu);
  if (n < t.sentAt.size()) {
    t.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - t.sentAt[n]).count());
    t.arrivals.push_back(n);
    t.cv.notify_all();
  }
  return 1;
}

void onDone(void* context, MQTTAsync_successData*) { static_cast<std::promise<bool>*>(context)->set_value(true); }
void onFailed(void* context, MQTTAsync_failureData*) { static_cast<std::promise<bool>*>(context)->set_value(false); }

MQTTAsync connect(const std::string& uri, const std::string& id, Timings* receive) {
  MQTTAsync client;
  if (MQTTAsync_create(&client, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTASYNC_SUCCESS)
    die("create " + id);
  if (receive) MQTTAsync_setCallbacks(client, receive, nullptr, onMessage, nullptr);
  std::promise<bool> done;
  MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer;
  opts.MQTTVersion = MQTTVERSION_3_1_1;
  opts.maxInflight = 65535;
  opts.onSuccess = onDone;
  opts.onFailure = onFailed;
  opts.context = &done;
  if (MQTTAsync_connect(client, &opts) != MQTTASYNC_SUCCESS || !done.get_future().get()) die("connect " + id);
  return client;
}

void subscribe(MQTTAsync client, const std::string& topic) {
  std::promise<bool> done;
  MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
  r.onSuccess = onDone;
  r.onFailure = onFailed;
  r.context = &done;
  if (MQTTAsync_subscribe(client, topic.c_str(), 2, &r) != MQTTASYNC_SUCCESS || !done.get_future().get())
    die("subscribe " + topic);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) die("usage: HOST:PORT RECEIVER_ID RECEIVE_TOPIC RATE SECONDS");
  std::string uri = std::string("tcp://") + argv[1];
  double rate = std::atof(argv[4]);
  size_t total = static_cast<size_t>(rate * std::atof(argv[5]));
  Timings timings;
  timings.sentAt.resize(total);

  MQTTAsync receiver = connect(uri, argv[2], &timings);
  subscribe(receiver, argv[3]);
  MQTTAsync sender = connect(uri, "bench1", nullptr);
  // As the apps on phones and browsers do, send each packet at once.
  mqtt::DisableNagleTowards(static_cast<uint16_t>(std::atoi(std::strchr(argv[1], ':') + 1)));

  auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  auto start = Clock::now();
  auto next = start;
  for (size_t i = 0; i < total; ++i) {
    std::string payload = "{\"Value\":\"-" + std::to_string(i % 700 / 10 + 1) + ".0:" + std::to_string(i) + "\"}";
    {
      std::lock_guard lock(timings.mu);
      timings.sentAt[i] = Clock::now();
    }
    if (MQTTAsync_send(sender, kSendTopic, static_cast<int>(payload.size()), payload.data(), 2, 0, nullptr) !=
        MQTTASYNC_SUCCESS)
      die("publish");
    next += interval;
    std::this_thread::sleep_until(next);
  }
  std::unique_lock lock(timings.mu);
  timings.cv.wait_for(lock, std::chrono::seconds(30), [&] { return timings.latenciesMs.size() >= total; });
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("sent=%zu received=%zu p50_ms=%.3f p99_ms=%.3f per_s=%.0f\n", total, timings.latenciesMs.size(),
              percentile(timings.latenciesMs, 0.5), percentile(timings.latenciesMs, 0.99),
              static_cast<double>(timings.latenciesMs.size()) / seconds);
  std::fflush(stdout);
  // For finding where a tail comes from: each change's number and latency.
  if (const char* trace = std::getenv("ZR56_BENCH_TRACE")) {
    if (FILE* f = std::fopen(trace, "w")) {
      for (size_t i = 0; i < timings.arrivals.size(); ++i)
        std::fprintf(f, "%zu %.3f\n", timings.arrivals[i], timings.latenciesMs[i]);
      std::fclose(f);
    }
  }
  std::_Exit(0);  // the clients' threads go with the process
}
