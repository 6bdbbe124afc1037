// Cost of one topic-rights check with an ACL of 100 rules, as the broker
// makes it per PUBLISH (decided once per topic and client, then looked up)
// and per SUBSCRIBE (all rules). Run by run.sh --access.
// Build: g++ -O2 -std=c++20 -I. bench/broker/acl_cost.cpp mqttBroker/vesk-zr56/broker/{acl,topic}.cpp
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/acl.h"

int main() {
  std::string text = "user bench\n";
  for (int i = 1; i <= 95; ++i) text += "topic readwrite other/" + std::to_string(i) + "/#\n";
  text += "topic readwrite bench/#\ntopic readwrite lat/#\ntopic readwrite idle/#\n";
  text += "pattern read status/%c\npattern write log/%u/#\n";
  std::string error, user = "bench";
  auto acl = broker::Acl::Parse(text, error);
  if (!acl) return std::puts(error.c_str()), 1;
  broker::ClientRights rights(acl->RulesFor("pub-1", &user));
  const std::string topic = "bench/12345-678901/m";
  constexpr int n = 2'000'000;
  bool all = true;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) all &= rights.MayPublish(topic);
  auto t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < n / 100; ++i) all &= rights.MaySubscribe(topic);
  auto t2 = std::chrono::steady_clock::now();
  // Ever new topics: every check walks the rules and fills the bounded cache.
  std::vector<std::string> fresh;
  for (int i = 0; i < 1000; ++i) fresh.push_back("bench/run/" + std::to_string(i));
  for (int i = 0; i < n / 10; ++i) all &= rights.MayPublish(fresh[size_t(i) % fresh.size()]);
  auto t3 = std::chrono::steady_clock::now();
  auto ns = [](auto d, int count) { return std::chrono::duration<double, std::nano>(d).count() / count; };
  std::printf("publish_check_ns=%.1f new_topic_check_ns=%.1f subscribe_check_ns=%.1f allowed=%d\n", ns(t1 - t0, n),
              ns(t3 - t2, n / 10), ns(t2 - t1, n / 100), all);
  return all ? 0 : 1;
}
