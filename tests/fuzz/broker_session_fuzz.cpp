// The broker's per-connection state machine fed a whole byte stream as if read
// from a socket (CONNECT, then any packets), next to a connected subscriber of
// everything. Whatever the stream holds, what the broker writes back to
// either client is a well-formed packet stream.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "tests/fuzz/fuzz_check.h"

using namespace broker;

namespace {

// A connection without a socket: reads come from the fuzzer, writes complete
// at once and their bytes are collected.
class MemoryClient : public Client {
 public:
  MemoryClient(Broker& b, boost::asio::io_context& io) : Client(b, io.get_executor(), "fuzz") {}
  void Receive(std::string_view bytes) { onRead({}, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  void Hangup() { onRead(boost::asio::error::eof, nullptr, 0); }
  std::string written;

 protected:
  void readSome() override {}
  void writeSome() override {
    written += outgoing();
    asio::post(executor_, [self = shared_from_this(), this] { onWritten({}); });
  }
  void closeTransport() override {}
};

void checkPacketStream(std::string_view out) {
  while (!out.empty()) {
    FixedHeader h;
    FUZZ_CHECK(ParseFixedHeader(reinterpret_cast<const uint8_t*>(out.data()), out.size(), h) == FrameStatus::Complete);
    FUZZ_CHECK(h.type >= CONNACK && h.type <= PINGRESP && h.type != SUBSCRIBE && h.type != UNSUBSCRIBE &&
               h.type != PINGREQ);
    out.remove_prefix(h.headerLength + h.remainingLength);
  }
}

std::string subscriberLogin() {
  std::string out;
  FUZZ_CHECK(EncodeConnect(out, "observer", true, 0));
  FUZZ_CHECK(EncodeSubscribe(out, 1, {"#"}, 2));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The broker outlives the I/O context, whose pending handlers hold the clients.
  Broker broker(Hooks{});
  boost::asio::io_context io;
  auto observer = std::make_shared<MemoryClient>(broker, io);
  auto client = std::make_shared<MemoryClient>(broker, io);
  observer->Run();
  client->Run();
  observer->Receive(subscriberLogin());
  io.poll();
  // Two reads, so a packet cut between them goes through the held part.
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  client->Receive(stream.substr(0, cut));
  io.poll();
  if (!client->Closing()) client->Receive(stream.substr(cut));
  io.poll();
  for (auto& c : {client, observer})
    if (!c->Closing()) c->Hangup();
  io.poll();
  checkPacketStream(client->written);
  checkPacketStream(observer->written);
  return 0;
}
