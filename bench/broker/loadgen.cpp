// MQTT 3.1.1 load generator for broker benchmarks: the same program drives
// every broker under test. Raw sockets, one thread per connection, whole
// batches per write.
//
//   loadgen throughput HOST PORT SCENARIO QOS MESSAGES CLIENTS PAYLOAD
//       SCENARIO: one-to-one, fan-in (CLIENTS publishers, one subscriber),
//       fan-out (one publisher, CLIENTS subscribers). Prints
//       "msgs_per_s=<n> delivered=<n> expected=<n> seconds=<s>".
//   loadgen latency HOST PORT QOS SAMPLES PAYLOAD
//       One message in flight at a time, publisher to subscriber. Prints
//       "p50_us=<n> p99_us=<n> mean_us=<n>".
//   loadgen idle HOST PORT CLIENTS
//       Connects CLIENTS clients, each subscribed to a topic of its own,
//       prints "connected=<n>" and holds them until standard input closes.
//
// With LOADGEN_USER (and LOADGEN_PASSWORD) in the environment every
// connection logs in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The publisher and subscriber run in this one process, so stamps taken here on either side can be
// subtracted directly.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Writes seven bits per byte, lowest first, with the high bit set while more bytes follow: 321
// gives 65 | 0x80 = 0xC1, then 0x02. The do-while makes a length of 0 still take one byte.
void putLength(std::string& out, size_t n) {
  do {
    uint8_t b = n % 128;
    n /= 128;
    out.push_back(char(n ? b | 0x80 : b));
  } while (n);
}
// The prefix holds 16 bits, high byte first, so a string must not exceed 65535 bytes.
void putStr(std::string& out, const std::string& s) {
  out.push_back(char(s.size() >> 8));
  out.push_back(char(s.size() & 0xFF));
  out += s;
}
// The body must be complete before this call, because its length goes ahead of it.
void putPacket(std::string& out, uint8_t first, const std::string& body) {
  out.push_back(char(first));
  putLength(out, body.size());
  out += body;
}
// An ack has a fixed size: the 2 is the remaining length, which covers just the packet id. It
// appends, so a caller can gather many acks into one write.
void putAck(std::string& out, uint8_t first, uint16_t id) { out += {char(first), 2, char(id >> 8), char(id & 0xFF)}; }

// The body is a view into the receive buffer of the Conn that filled it. It holds only until the
// following next() call, which may move or reallocate that buffer.
struct Packet {
  uint8_t type, flags;
  std::string_view body;
};

// Writes may come from several threads, since a mutex covers them. Reading has no lock: next(),
// buffered() and subscribe() share the buffer positions, so one thread at a time may use them.
class Conn {
 public:
  Conn(const std::string& host, int port, const std::string& id) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Without TCP_NODELAY the kernel may hold small packets back to merge them, and that delay
    // would show up in the measured latency.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    // A login for every connection when LOADGEN_USER is set (and LOADGEN_PASSWORD).
    const char* user = std::getenv("LOADGEN_USER");
    const char* password = std::getenv("LOADGEN_PASSWORD");
    std::string body;
    putStr(body, "MQTT");
    // 0xC2 is the user name flag 0x80, the password flag 0x40 and clean session 0x02. The password
    // flag goes with the user name, so a password field is written below even when none is set.
    body += {4, char(user ? 0xC2 : 0x02), 0, 0};  // level 4, clean session, no keep-alive
    putStr(body, id);
    if (user) {
      putStr(body, user);
      putStr(body, password ? password : "");
    }
    std::string out;
    putPacket(out, 0x10, body);
    write(out);
    Packet p;
    // The second body byte is the CONNACK return code, and 0 means accepted.
    if (!next(p) || p.type != 2 || p.body.size() != 2 || p.body[1] != 0) die("connack");
  }
  ~Conn() { ::close(fd_); }

  // The lock is held until all bytes are out, so packets from a sending thread and an
  // acknowledging thread can't interleave. send() may take only part of the data, hence the loop;
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal.
  void write(const std::string& data) {
    std::lock_guard lock(writeMu_);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) die("send");
      done += size_t(n);
    }
  }

  // The next packet; false at the end of the connection.
  bool next(Packet& p) {
    // Packets already in the buffer are served first; recv() runs only when no complete one is
    // left.
    for (;;) {
      if (end_ - start_ >= 2) {
        // Decodes the remaining length from the byte after the type. For 0xC1 0x02 that is 65 + 2
        // * 128 = 321, and the packet is handed out only once 321 bytes follow the length field.
        size_t len = 0, mult = 1, i = start_ + 1;
        bool complete = false;
        while (i < end_) {
          uint8_t b = uint8_t(buf_[i++]);
          len += (b & 0x7F) * mult;
          mult *= 128;
          if (!(b & 0x80)) {
            complete = true;
            break;
          }
        }
        if (complete && end_ - i >= len) {
          p.type = uint8_t(buf_[start_]) >> 4;
          p.flags = uint8_t(buf_[start_]) & 0x0F;
          p.body = std::string_view(buf_.data() + i, len);
          start_ = i + len;
          return true;
        }
      }
      // Moves the partial packet to the front so its tail can be appended behind it.
      if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      // Keeps at least 64 KiB free for each read. As the buffer doubles whenever space runs short,
      // a packet larger than the starting size still fits in the end.
      if (buf_.size() - end_ < 65536) buf_.resize(buf_.size() * 2);
      ssize_t n = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
      if (n <= 0) return false;
      end_ += size_t(n);
    }
  }
  // True for a partial packet as well, not just for a whole one.
  bool buffered() const { return end_ > start_; }

  // Reads the SUBACK itself, so call it before another thread starts reading this connection. The
  // body opens with packet id 1.
  void subscribe(const std::string& filter, int qos) {
    std::string body{0, 1}, out;
    putStr(body, filter);
    body.push_back(char(qos));
    putPacket(out, 0x82, body);
    write(out);
    Packet p;
    if (!next(p) || p.type != 9) die("suback");
  }

 private:
  int fd_;
  std::mutex writeMu_;
  std::vector<char> buf_ = std::vector<char>(1 << 18);
  // Unread bytes are those from start_ up to, but not including, end_.
  size_t start_ = 0, end_ = 0;
};

// Receives PUBLISH packets, answers their QoS flow, counts and timestamps them.
struct Subscriber {
  Conn conn;
  // Polled by other threads while run() counts. Only the number matters, so relaxed order is
  // enough.
  std::atomic<uint64_t> received{0};
  std::vector<int64_t> latencies;  // filled when recordLatency
  bool recordLatency = false;
  std::mutex mu;
  std::condition_variable cv;

  Subscriber(const std::string& host, int port, const std::string& id) : conn(host, port, id) {}

  // Acks collect while more input is buffered and leave in one write once it is used up, so a
  // burst of messages doesn't cost one system call each. The loop ends with the connection.
  void run() {
    Packet p;
    std::string acks;
    while (conn.next(p)) {
      if (p.type == 3) {
        // The QoS sits in bits 1 and 2 of the flags: 0x34 has flags 4, which gives 2.
        int qos = (p.flags >> 1) & 3;
        size_t tlen = size_t(uint8_t(p.body[0])) << 8 | uint8_t(p.body[1]);
        size_t pos = 2 + tlen;
        if (qos) {
          uint16_t id = uint16_t(uint8_t(p.body[pos]) << 8 | uint8_t(p.body[pos + 1]));
          // QoS 1 is finished by this PUBACK. QoS 2 gets a PUBREC here, and the broker's PUBREL is
          // answered further down.
          putAck(acks, qos == 1 ? 0x40 : 0x50, id);
          pos += 2;
        }
        // The publisher's send time is the first eight payload bytes. memcpy is used because they
        // can start at an unaligned address.
        if (recordLatency) {
          int64_t sent;
          std::memcpy(&sent, p.body.data() + pos, sizeof sent);
          std::lock_guard lock(mu);
          latencies.push_back(nowNs() - sent);
        }
        received.fetch_add(1, std::memory_order_relaxed);
        if (recordLatency) cv.notify_all();
      } else if (p.type == 6) {  // PUBREL
        putAck(acks, 0x70, uint16_t(uint8_t(p.body[0]) << 8 | uint8_t(p.body[1])));
      }
      if (!acks.empty() && !conn.buffered()) {
        conn.write(acks);
        acks.clear();
      }
    }
  }
};

// Publishes with at most `window` QoS 1/2 messages unanswered.
struct Publisher {
  Conn conn;
  int qos;
  std::mutex mu;
  std::condition_variable cv;
  // Counts messages from before their write until PUBACK or PUBCOMP. Guarded by mu.
  int inflight = 0;
  uint16_t nextId = 0;

  Publisher(const std::string& host, int port, const std::string& id, int qos) : conn(host, port, id), qos(qos) {}

  // Acks for QoS 1 and 2; ends with the connection.
  void readAcks() {
    Packet p;
    while (conn.next(p)) {
      uint16_t id = uint16_t(uint8_t(p.body[0]) << 8 | uint8_t(p.body[1]));
      if (p.type == 5) {  // PUBREC
        std::string out;
        putAck(out, 0x62, id);
        conn.write(out);
        continue;
      }
      if (p.type == 4 || p.type == 7) {
        std::lock_guard lock(mu);
        --inflight;
        cv.notify_all();
      }
    }
  }

  // Only encodes; the caller raises inflight itself, before writing. nextId has no lock, so one
  // thread per publisher may call this.
  void append(std::string& out, const std::string& topic, const std::string& payload) {
    std::string body;
    putStr(body, topic);
    if (qos) {
      // Packet id 0 is not allowed by the protocol, so 65535 is followed by 1.
      nextId = nextId == 65535 ? 1 : nextId + 1;
      body.push_back(char(nextId >> 8));
      body.push_back(char(nextId & 0xFF));
    }
    body += payload;
    putPacket(out, uint8_t(0x30 | qos << 1), body);
  }

  // The lock is released on return. The room found stays valid because only the one sending thread
  // raises inflight, while acks just lower it.
  void waitWindow(int window) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inflight < window; });
  }
  void waitAll() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inflight == 0; });
  }
};

// At least eight bytes, so that a send time fits in.
std::string payloadOf(size_t size) { return std::string(std::max<size_t>(size, 8), 'x'); }

int throughput(const std::string& host, int port, const std::string& scenario, int qos, uint64_t messages, int clients,
               size_t payloadSize) {
  int pubs = scenario == "fan-in" ? clients : 1;
  int subs = scenario == "fan-out" ? clients : 1;
  std::string run = std::to_string(::getpid()) + "-" + std::to_string(nowNs() % 1000000);
  std::string topic = "bench/" + run;
  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (int i = 0; i < subs; ++i) {
    subscribers.push_back(std::make_unique<Subscriber>(host, port, "sub-" + run + "-" + std::to_string(i)));
    subscribers.back()->conn.subscribe(topic + "/#", qos);
  }
  std::vector<std::unique_ptr<Publisher>> publishers;
  for (int i = 0; i < pubs; ++i)
    publishers.push_back(std::make_unique<Publisher>(host, port, "pub-" + run + "-" + std::to_string(i), qos));
  // All subscriptions are confirmed by now, so no message is published too early to be seen. The
  // threads hold references to vector elements, so neither vector may change from here on.
  std::vector<std::thread> threads;
  for (auto& s : subscribers) threads.emplace_back([&s] { s->run(); });
  for (auto& p : publishers) threads.emplace_back([&p] { p->readAcks(); });

  // The division drops the remainder: 1000 messages from 3 publishers become 333 each, so 999 are
  // expected per subscriber.
  uint64_t perPublisher = messages / uint64_t(pubs);
  uint64_t expected = perPublisher * uint64_t(pubs) * uint64_t(subs);
  auto delivered = [&] {
    uint64_t n = 0;
    for (auto& s : subscribers) n += s->received.load(std::memory_order_relaxed);
    return n;
  };
  constexpr int kWindow = 100;
  constexpr uint64_t kBatch = 50;
  // QoS 0 has no acknowledgement: keep the publishers at most this far ahead
  // of the subscribers, so no broker is asked to buffer without bound.
  const uint64_t kAhead = 20000;
  std::string payload = payloadOf(payloadSize);
  auto start = Clock::now();
  std::vector<std::thread> senders;
  // Shared by all publishers to pace QoS 0. With 10 subscribers and 30000 sent, they wait until
  // 300000 - 200000 = 100000 deliveries are in.
  std::atomic<uint64_t> sent{0};
  for (auto& p : publishers) {
    senders.emplace_back([&, pub = p.get()] {
      std::string out;
      for (uint64_t i = 0; i < perPublisher;) {
        out.clear();
        uint64_t n = std::min(kBatch, perPublisher - i);
        if (qos) {
          // For a batch of 50 this waits for inflight below 51, so adding the batch gives at most
          // 100.
          pub->waitWindow(kWindow - int(n) + 1);
          std::lock_guard lock(pub->mu);
          // Counted before the write; otherwise a fast ack could take inflight below zero.
          pub->inflight += int(n);
        } else {
          while (sent.load() * uint64_t(subs) > delivered() + kAhead * uint64_t(subs)) std::this_thread::yield();
        }
        for (uint64_t k = 0; k < n; ++k) pub->append(out, topic + "/m", payload);
        pub->conn.write(out);
        sent += n;
        i += n;
      }
      if (qos) pub->waitAll();
    });
  }
  for (auto& t : senders) t.join();
  // Lost messages would never arrive, so the wait for stragglers is bounded. Falling short then
  // gives exit code 2.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (delivered() < expected && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  uint64_t got = delivered();
  std::printf("msgs_per_s=%.0f delivered=%llu expected=%llu seconds=%.3f\n", double(got) / seconds,
              (unsigned long long)got, (unsigned long long)expected, seconds);
  // _Exit doesn't flush standard output, so the result must be flushed first.
  std::fflush(stdout);
  std::_Exit(got == expected ? 0 : 2);  // connections and threads go with the process
}

int latency(const std::string& host, int port, int qos, int samples, size_t payloadSize) {
  std::string run = std::to_string(::getpid());
  Subscriber sub(host, port, "lsub-" + run);
  // A plain bool, so it has to be set before the reader thread starts.
  sub.recordLatency = true;
  sub.conn.subscribe("lat/" + run, qos);
  Publisher pub(host, port, "lpub-" + run, qos);
  std::thread reader([&] { sub.run(); });
  std::thread acks([&] { pub.readAcks(); });
  std::string payload = payloadOf(payloadSize);
  for (int i = 0; i < samples; ++i) {
    // Taken before encoding, so the latency covers building and writing the packet too.
    int64_t t = nowNs();
    std::memcpy(payload.data(), &t, sizeof t);
    std::string out;
    if (qos) {
      std::lock_guard lock(pub.mu);
      ++pub.inflight;
    }
    pub.append(out, "lat/" + run, payload);
    pub.conn.write(out);
    std::unique_lock lock(sub.mu);
    // Sample i is in once i + 1 latencies are stored.
    if (!sub.cv.wait_for(lock, std::chrono::seconds(10), [&] { return sub.latencies.size() > size_t(i); })) {
      std::printf("timeout\n");
      std::_Exit(2);
    }
    lock.unlock();
    // Lets the acknowledgements finish, so they don't overlap with the next sample.
    if (qos) pub.waitAll();
  }
  auto v = sub.latencies;
  std::sort(v.begin(), v.end());
  double mean = 0;
  for (auto x : v) mean += double(x);
  mean /= double(v.size());
  // Values are nanoseconds, printed as microseconds. With 1000 sorted samples p50 is element 500
  // and p99 element 990.
  std::printf("p50_us=%.1f p99_us=%.1f mean_us=%.1f\n", double(v[v.size() / 2]) / 1000,
              double(v[v.size() * 99 / 100]) / 1000, mean / 1000);
  std::fflush(stdout);
  std::_Exit(0);
}

// No thread reads these connections after their SUBACK. They connect with keep-alive 0, so they
// need no pings while they are held.
int idle(const std::string& host, int port, int clients) {
  std::vector<std::unique_ptr<Conn>> conns;
  std::string run = std::to_string(::getpid());
  for (int i = 0; i < clients; ++i) {
    conns.push_back(std::make_unique<Conn>(host, port, "idle-" + run + "-" + std::to_string(i)));
    conns.back()->subscribe("idle/" + run + "/" + std::to_string(i), 1);
  }
  std::printf("connected=%d\n", clients);
  // Lets a caller reading through a pipe see the line while the connections are still held.
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 8 && a[0] == "throughput")
    return throughput(a[1], std::stoi(a[2]), a[3], std::stoi(a[4]), std::stoull(a[5]), std::stoi(a[6]),
                      std::stoul(a[7]));
  if (a.size() == 6 && a[0] == "latency")
    return latency(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]), std::stoul(a[5]));
  if (a.size() == 4 && a[0] == "idle") return idle(a[1], std::stoi(a[2]), std::stoi(a[3]));
  std::fprintf(stderr, "usage: see the comment at the top of loadgen.cpp\n");
  return 64;
}
