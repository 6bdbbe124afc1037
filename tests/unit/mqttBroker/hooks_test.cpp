// The client-list hooks, driven through a real broker on a loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "mqttBroker/client_list.h"
#include "mqttBroker/hooks.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace {

// Builds an MQTT string: two length bytes, high byte first, then the text, so "app" becomes 00 03
// 'a' 'p' 'p'.
std::string str(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; }

std::string frame(uint8_t first, const std::string& body) {
  std::string out(1, char(first));
  broker::AppendRemainingLength(out, uint32_t(body.size()));
  return out + body;
}

// Binding to port 0 lets the kernel choose an unused port, and getsockname reads the choice back.
// The socket is closed before returning so that the broker can bind the port itself.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A blocking MQTT client that reads whole packets.
class TestClient {
 public:
  // Connects, sends CONNECT and reads the CONNACK, so the broker has answered before a test goes
  // on. Up to 200 tries, 20 ms apart, give the listener about four seconds to open.
  TestClient(int port, const std::string& id, bool clean = true) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      // A read that gets nothing for ten seconds fails an expectation instead of blocking for
      // good.
      timeval tv{10, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(uint16_t(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      ::close(fd_);
      fd_ = -1;
      ::usleep(20000);  // the listener opens on the broker's own thread
    }
    // Protocol level 4, then the connect flags, where 2 asks for a clean session, then a
    // keep-alive of 60 seconds in two bytes.
    send(frame(0x10, str("MQTT") + std::string{4, char(clean ? 2 : 0), 0, 60} + str(id)));
    auto [type, body] = read();
    EXPECT_EQ(type, broker::CONNACK);
    sessionPresent = body.size() == 2 && body[0] == 1;
  }
  ~TestClient() { Drop(); }

  void send(const std::string& data) { ASSERT_EQ(::write(fd_, data.data(), data.size()), ssize_t(data.size())); }

  std::pair<int, std::string> read() {
    auto byte = [&] {
      char c = 0;
      EXPECT_EQ(::recv(fd_, &c, 1, MSG_WAITALL), 1);
      return uint8_t(c);
    };
    int type = byte() >> 4;
    // Seven bits of length per byte, lowest group first, with the top bit set while more follow:
    // 80 01 gives 0 + 1 * 128 = 128.
    uint32_t length = 0, mult = 1;
    for (;;) {
      uint8_t b = byte();
      length += (b & 0x7F) * mult;
      if (!(b & 0x80)) break;
      mult *= 128;
    }
    std::string body(length, '\0');
    if (length) {
      EXPECT_EQ(::recv(fd_, body.data(), length, MSG_WAITALL), ssize_t(length));
    }
    return {type, body};
  }

  void Subscribe(const std::vector<std::string>& filters) {
    // The braces make two characters, 0 and 1: packet identifier 1. Each filter is then followed
    // by its requested QoS, also 1.
    std::string body{0, 1};
    for (const auto& f : filters) body += str(f) + std::string(1, '\1');
    send(frame(0x82, body));
    EXPECT_EQ(read().first, broker::SUBACK);
  }
  void Unsubscribe(const std::vector<std::string>& filters) {
    std::string body{0, 2};
    for (const auto& f : filters) body += str(f);
    send(frame(0xA2, body));
    EXPECT_EQ(read().first, broker::UNSUBACK);
  }
  void Disconnect() {
    send(std::string{char(0xE0), 0});
    Drop();
  }
  void Drop() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor lets the destructor call Drop again without closing a number that
    // may since belong to another socket.
    fd_ = -1;
  }
  // The next PUBLISH's payload.
  std::string NextPayload() {
    auto [type, body] = read();
    EXPECT_EQ(type, broker::PUBLISH);
    // Skips the topic and its two length bytes. A packet identifier, present above QoS 0, would
    // stay at the front of the result; waitOffline searches inside the payload, so it would still
    // find its text.
    size_t n = size_t(uint8_t(body[0])) << 8 | uint8_t(body[1]);
    return body.substr(2 + n);
  }

  bool sessionPresent = false;

 private:
  int fd_ = -1;
};

using Topics = std::vector<std::string>;

std::vector<std::pair<std::string, Topics>> clientList() {
  std::vector<std::pair<std::string, Topics>> out;
  // Topics are sorted so that their order within an entry does not matter; the order of the
  // clients is kept and is compared.
  for (auto c : mqttBroker::SnapshotClients()) {
    std::sort(c.Topics.begin(), c.Topics.end());
    out.emplace_back(c.ID, c.Topics);
  }
  return out;
}

// The hook runs on the broker's thread right after the answer is queued:
// the client may read the answer a moment before the list shows the change.
template <class Expected>
std::vector<std::pair<std::string, Topics>> listBecomes(const Expected& expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto list = clientList();
  while (list != expected && std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
    list = clientList();
  }
  return list;
}

// Each test gets its own broker and a watcher client that hears of connections closing. The client
// list is reached through free functions, not through the server, so entries left by one test must
// be removed before the next.
class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
    port_ = freePort();
    broker::Config config;
    config.port = std::to_string(port_);
    config.host = "127.0.0.1";
    config.httpPort = config.wsPort = "";
    std::string error;
    server_ = broker::Server::New(config, {mqttBroker::ClientSubsChange, mqttBroker::ClientDisconnect}, error);
    ASSERT_TRUE(server_) << error;
    server_->Start();
    watcher_ = std::make_unique<TestClient>(port_, "watcher");
    watcher_->Subscribe({"$SYS/broker/connection/clients/+"});
  }
  void TearDown() override {
    watcher_.reset();
    server_.reset();
    // Cleared only after the server is gone, as closing connections can still run hooks that
    // change the list.
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
  }
  // Waits for the offline notice of a client: its close, hooks included, is done.
  void waitOffline(const std::string& id) {
    // Notices of other clients are read and discarded here, so successive waits must name clients
    // in the order they went offline.
    for (;;) {
      auto payload = watcher_->NextPayload();
      if (payload.find("\"clientID\":\"" + id + "\",\"online\":false") != std::string::npos) return;
    }
  }

  int port_ = 0;
  std::unique_ptr<broker::Server> server_;
  std::unique_ptr<TestClient> watcher_;
};

TEST_F(Hooks, ListFollowsSubscribeUnsubscribeDisconnectAndDrop) {
  TestClient a(port_, "appA"), b(port_, "appB");
  a.Subscribe({"/dm/appA/dataChange/_ch1/_input/+", "$share/g/x/#"});
  b.Subscribe({"/dm/appB/#"});
  a.Subscribe({"/dm/appA/command/#"});
  using L = std::vector<std::pair<std::string, Topics>>;
  // The watcher is first: it subscribed first. Shared filters appear without their prefix.
  const std::pair<std::string, Topics> watcher{"watcher", {"$SYS/broker/connection/clients/+"}};
  const std::pair<std::string, Topics> appB{"appB", {"/dm/appB/#"}};
  EXPECT_EQ(listBecomes(L{watcher, {"appA", {"/dm/appA/command/#", "/dm/appA/dataChange/_ch1/_input/+", "x/#"}}, appB}),
            (L{watcher, {"appA", {"/dm/appA/command/#", "/dm/appA/dataChange/_ch1/_input/+", "x/#"}}, appB}));
  a.Unsubscribe({"$share/g/x/#", "/dm/appA/command/#", "not/held"});
  EXPECT_EQ(listBecomes(L{watcher, {"appA", {"/dm/appA/dataChange/_ch1/_input/+"}}, appB}),
            (L{watcher, {"appA", {"/dm/appA/dataChange/_ch1/_input/+"}}, appB}));
  a.Unsubscribe({"/dm/appA/dataChange/_ch1/_input/+"});
  EXPECT_EQ(listBecomes(L{watcher, {"appA", {}}, appB}), (L{watcher, {"appA", {}}, appB}))
      << "an empty set keeps the entry";

  TestClient c(port_, "appC", /*clean=*/false);
  c.Subscribe({"/dm/appC/#"});
  const std::pair<std::string, Topics> appC{"appC", {"/dm/appC/#"}};
  EXPECT_EQ(listBecomes(L{watcher, {"appA", {}}, appB, appC}), (L{watcher, {"appA", {}}, appB, appC}));

  a.Disconnect();
  // The offline notice comes after the hooks have run, so the check that follows can look at the
  // list once instead of polling it.
  waitOffline("appA");
  EXPECT_EQ(clientList(), (L{watcher, appB, appC})) << "a clean session's filters end with its DISCONNECT";
  c.Disconnect();
  waitOffline("appC");
  EXPECT_EQ(clientList(), (L{watcher, appB, appC})) << "a persistent session's DISCONNECT keeps the entry";

  b.Drop();
  waitOffline("appB");
  EXPECT_EQ(clientList(), (L{watcher, appC}));
}

TEST_F(Hooks, PersistentSessionsOfflineAreBoundedTheOldestExpiresWithItsEntry) {
  const int count = int(broker::kMaxOfflineSessions) + 2;
  for (int i = 0; i < count; ++i) {
    TestClient p(port_, "p" + std::to_string(i), /*clean=*/false);
    p.Subscribe({"x/" + std::to_string(i)});
    p.Disconnect();
    // Waiting each time makes the sessions go offline in the order of their numbers; otherwise it
    // would be uncertain which is the oldest.
    waitOffline("p" + std::to_string(i));
  }
  auto list = clientList();
  ASSERT_EQ(list.size(), broker::kMaxOfflineSessions + 1) << "the watcher and the sessions kept";
  EXPECT_EQ(list[1].first, "p2") << "p0 and p1 were offline longest";
  // p2 first: each session made anew goes offline again and expires the oldest.
  for (auto [id, present] : {std::pair{"p2", true}, {"p0", false}, {"p1", false}}) {
    // The connection closes at the end of each pass. p2 is resumed and becomes the newest offline
    // session; p0, made anew, then takes the count over the bound as it closes. Had p0 gone first,
    // p2 would have been the oldest and been lost.
    TestClient back(port_, id, /*clean=*/false);
    EXPECT_EQ(back.sessionPresent, present) << id;
  }
}

TEST_F(Hooks, TakeoverKeepsAPersistentSessionsEntryAndTheNextSubscriptionUpdatesIt) {
  using L = std::vector<std::pair<std::string, Topics>>;
  const std::pair<std::string, Topics> watcher{"watcher", {"$SYS/broker/connection/clients/+"}};
  for (bool clean : {true, false}) {
    TestClient first(port_, "app", clean);
    first.Subscribe({"a"});
    EXPECT_EQ(listBecomes(L{watcher, {"app", {"a"}}}), (L{watcher, {"app", {"a"}}})) << clean;
    // The same client id makes the broker close the first connection, though the test never closes
    // it here; the offline notice awaited next is for that connection.
    TestClient second(port_, "app", clean);
    waitOffline("app");
    // A clean session's filters went with the connection taken over; a persistent one keeps them.
    const L afterTakeover = clean ? L{watcher} : L{watcher, {"app", {"a"}}};
    EXPECT_EQ(clientList(), afterTakeover) << clean;
    second.Subscribe({"b"});
    const L expected = clean ? L{watcher, {"app", {"b"}}} : L{watcher, {"app", {"a", "b"}}};
    EXPECT_EQ(listBecomes(expected), expected) << clean;
    second.Disconnect();
    // Uses up this pass's last notice, so that the persistent pass cannot take it for the one its
    // own takeover causes.
    waitOffline("app");
  }
}

}  // namespace
