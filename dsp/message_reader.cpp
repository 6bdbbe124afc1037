/*
 * Waits on the two UI pipes together and passes what each read returns to that pipe's callback.
 * The callbacks come from the record kept by Setup, which must have run first. Nothing is carried
 * over between reads, so a packet split across two of them is delivered in two pieces.
 */
#include <unistd.h>

#include <array>
#include <functional>
#include <string_view>

#include "dsp/inbound_pipe.h"
#include "dsp/link.h"
#include "dsp/pipes.h"
#include "dsp/readers.h"
#include "logger/event_guard.h"
#include "logger/logger.h"

namespace dsp {
namespace {

constexpr size_t kDataReadSize = 1024;
constexpr size_t kCommandReadSize = 512;

// One read of a pipe; only the bytes read are handed on.
template <size_t N>
void readAndDeliver(const char* pipe, int fd, std::array<char, N>& buffer,
                    const std::function<void(std::string_view)>& deliver) {
  buffer.fill(0);
  // Takes at most one buffer per wait: 1500 waiting data bytes come as 1024, then the other 476 on
  // the next round.
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  // A read that begins with a zero byte is dropped whole, whatever follows it.
  if (n > 0 && buffer[0] != '\0' && deliver)
    logger::HandleOneEvent("DataMsgThread", pipe,
                           [&] { deliver(std::string_view(buffer.data(), static_cast<size_t>(n))); });
}

}  // namespace

void DataMsgThread() {
  LOG_DEBUG("Dsp message read thread");
  if (!LinkEnabled()) return;
  std::array<pollfd, 2> pipes{pollfd{OpenInboundPipe(uiPutDataPipe), POLLIN, 0},
                              pollfd{OpenInboundPipe(uiPutCommandPipe), POLLIN, 0}};
  std::array<char, kDataReadSize> data{};
  std::array<char, kCommandReadSize> command{};
  for (;;) {
    if (!WaitReadable(pipes)) {
      LOG_ERROR("Dsp message pipe wait failed");
      return;
    }
    // When both have bytes, the data packets go first.
    if (pipes[0].revents & POLLIN) readAndDeliver(uiPutDataPipe, pipes[0].fd, data, Module().DspMsgDataReceiveCallBack);
    if (pipes[1].revents & POLLIN)
      readAndDeliver(uiPutCommandPipe, pipes[1].fd, command, Module().DspMsgCommandReceiveCallBack);
  }
}

}  // namespace dsp
