#include "dsp/writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/frame.h"
#include "dsp/link.h"
#include "dsp/pipes.h"
#include "dsp/records_json.h"
#include "logger/logger.h"
#include "logger/secret_filter.h"
#include "platform/board_root.h"

namespace dsp {
namespace {

// Responses can be large (whole tables); the peer reads at most this much.
constexpr size_t kMaxResponseFrame = 131072;

// Returns the error text, empty on success. Partial writes are continued so a
// frame is never left half written.
std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Opening for reading and writing never waits for the peer. A pipe that cannot
// be opened at all means the board is broken: the service stops.
void writeFrame(const char* boardPath, const std::string& frame) {
  const std::string path = platform::BoardPath(boardPath);
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    logger::StdLog(fmt::format("error opening file: open {}: {}", path, std::strerror(errno)));
    // Other tasks are running: end without running static destructors under them.
    std::_Exit(1);
  }
  if (std::string error = writeAll(fd, frame); !error.empty()) LOG_DEBUG("Write DSP cmd error", error);
  ::close(fd);
}

// Frames the payload and logs it; nullopt (with a log line) when too long.
std::optional<std::string> frameOf(const std::string& payload) {
  auto frame = BuildFrame(payload);
  if (!frame) {
    LOG_WARN("Pipe payload too long to frame, dropped:", payload.size(), "bytes");
    return std::nullopt;
  }
  LOG_DEBUG(frame->substr(1, 4), payload.size());
  return frame;
}

}  // namespace

void DspCmdWrite(const DspCmd& cmd) {
  auto payload = EncodeJson(cmd);
  LOG_DEBUG("Write dsp command", payload.value_or(fmt::format("{{{} {}}}", cmd.Par, cmd.Value)));
  if (!LinkEnabled() || cmd.Par < 0) return;
  if (!payload) {
    LOG_DEBUG("Error marshaling command to JSON", "unsupported value:", cmd.Value);
    return;
  }
  auto frame = frameOf(*payload);
  if (!frame) return;
  LOG_DEBUGF("Write DSP cmd {} \n", *frame);
  writeFrame(dspCmdPipe, *frame);
}

void UiDataChangeWrite(const UiDataChangeCmd& cmd) {
  logger::NoteSecret(cmd.Uikey, cmd.Value);
  const std::string payload = EncodeJson(cmd);
  LOG_DEBUG("Write dsp data change", payload);
  if (!LinkEnabled()) return;
  auto frame = frameOf(payload);
  if (!frame) return;
  LOG_DEBUGF("Write ui data{} \n", *frame);
  writeFrame(uiDataChangePipe, *frame);
}

void UiCommandWrite(const UiCommandCmd& cmd) {
  logger::NoteSecret("/_" + cmd.Module + "/_" + cmd.Submodule + "/" + cmd.Para, cmd.Value);
  const std::string payload = EncodeJson(cmd);
  LOG_DEBUG("Write dsp ui command", payload);
  if (!LinkEnabled()) return;
  auto frame = frameOf(payload);
  if (!frame) return;
  writeFrame(uiCommandPipe, *frame);
}

void UiResponseWrite(const UiResponse& response) {
  const std::string payload = EncodeJson(response);
  LOG_DEBUG("Write dsp ui response", payload);
  LOG_DEBUG("Write response", payload);
  if (!LinkEnabled()) return;
  auto frame = frameOf(payload);
  // The length field already keeps frames below this; the limit is the peer's.
  if (!frame || frame->size() >= kMaxResponseFrame) return;
  LOG_DEBUGF("Write ui response{} \n", *frame);
  writeFrame(uiResponsePipe, *frame);
}

}  // namespace dsp
