#include "dsp/writers.h"

#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/frame.h"
#include "dsp/link.h"
#include "dsp/outbound_pipe.h"
#include "dsp/pipes.h"
#include "dsp/records_json.h"
#include "logger/logger.h"
#include "logger/secret_filter.h"

namespace dsp {
namespace {

// Responses can be large (whole tables); the peer reads at most this much.
constexpr size_t kMaxResponseFrame = 131072;

using Wait = OutboundPipe::Wait;

// One per pipe, open for the life of the process.
OutboundPipe dspCmdOut{dspCmdPipe};
OutboundPipe uiDataOut{uiDataChangePipe};
OutboundPipe uiCommandOut{uiCommandPipe};
OutboundPipe uiResponseOut{uiResponsePipe};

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

// While the DSP does not read, commands are not waited for: the latest frame
// per parameter is held back and written once it reads again, so the DSP
// gets back in step with the store without the control plane waiting on it.
struct StalledDsp {
  std::mutex mu;
  bool stalled = false;
  std::map<int32_t, std::string> held;  // parameter -> its latest frame
  size_t dropped = 0;
};
StalledDsp& stall() {
  static StalledDsp s;
  return s;
}

bool writeHeldLocked(StalledDsp& s) {
  while (!s.held.empty()) {
    auto it = s.held.begin();
    if (!dspCmdOut.Write(it->second, Wait::kNo)) return false;
    s.held.erase(it);
  }
  LOG_WARN("DSP reads again", dspCmdPipe, "commands held back:", s.dropped, "latest value per parameter sent");
  s.stalled = false;
  s.dropped = 0;
  return true;
}

void writeDspFrame(int32_t par, std::string frame) {
  StalledDsp& s = stall();
  std::lock_guard lock(s.mu);
  if (!s.stalled || writeHeldLocked(s)) {
    if (dspCmdOut.Write(frame, Wait::kBounded, kDspStallLimit)) return;
    s.stalled = true;
    LOG_WARN("DSP does not read", dspCmdPipe, "for", kDspStallLimit.count(),
             "ms; holding back commands, the latest per parameter, until it reads again");
  }
  s.held.insert_or_assign(par, std::move(frame));
  ++s.dropped;
}

}  // namespace

bool ResendHeldDspCmds() {
  StalledDsp& s = stall();
  std::lock_guard lock(s.mu);
  return !s.stalled || writeHeldLocked(s);
}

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
  writeDspFrame(cmd.Par, std::move(*frame));
}

namespace {

// A UI record's frame, after its log lines; nullopt when none goes to the
// pipe (link disabled, too long for the peer).
template <class T>
using FrameOfRecord = std::optional<std::string> (*)(const T&);

std::optional<std::string> uiDataFrame(const UiDataChangeCmd& cmd) {
  logger::NoteSecret(cmd.Uikey, cmd.Value);
  const std::string payload = EncodeJson(cmd);
  LOG_DEBUG("Write dsp data change", payload);
  if (!LinkEnabled()) return std::nullopt;
  auto frame = frameOf(payload);
  if (frame) LOG_DEBUGF("Write ui data{} \n", *frame);
  return frame;
}

std::optional<std::string> uiCommandFrame(const UiCommandCmd& cmd) {
  logger::NoteSecret("/_" + cmd.Module + "/_" + cmd.Submodule + "/" + cmd.Para, cmd.Value);
  const std::string payload = EncodeJson(cmd);
  LOG_DEBUG("Write dsp ui command", payload);
  if (!LinkEnabled()) return std::nullopt;
  return frameOf(payload);
}

std::optional<std::string> uiResponseFrame(const UiResponse& response) {
  const std::string payload = EncodeJson(response);
  LOG_DEBUG("Write dsp ui response", payload);
  LOG_DEBUG("Write response", payload);
  if (!LinkEnabled()) return std::nullopt;
  auto frame = frameOf(payload);
  // The length field already keeps frames below this; the limit is the peer's.
  if (!frame || frame->size() >= kMaxResponseFrame) return std::nullopt;
  LOG_DEBUGF("Write ui response{} \n", *frame);
  return frame;
}

template <class T>
void writeWaiting(OutboundPipe& pipe, FrameOfRecord<T> frameOfRecord, const T& record) {
  if (auto frame = frameOfRecord(record)) pipe.Write(*frame, Wait::kUntilWritten);
}

// Frames gathered up to the pipe's atomic size go in one write, whole or not
// at all; each write wakes the reader once instead of once per frame. A
// record without a frame counts as written once those before it are.
template <class T>
size_t writeWithoutWaiting(OutboundPipe& pipe, FrameOfRecord<T> frameOfRecord, std::span<const T> records) {
  std::string batch;
  size_t written = 0, inBatch = 0;
  for (const auto& record : records) {
    auto frame = frameOfRecord(record);
    if (frame && !batch.empty() && batch.size() + frame->size() > PIPE_BUF) {
      if (!pipe.Write(batch, Wait::kNo)) return written;
      written += inBatch;
      inBatch = 0;
      batch.clear();
    }
    if (frame) batch += *frame;
    ++inBatch;
  }
  if (!batch.empty() && !pipe.Write(batch, Wait::kNo)) return written;
  return written + inBatch;
}

}  // namespace

void UiDataChangeWrite(const UiDataChangeCmd& cmd) { writeWaiting(uiDataOut, uiDataFrame, cmd); }
void UiCommandWrite(const UiCommandCmd& cmd) { writeWaiting(uiCommandOut, uiCommandFrame, cmd); }
void UiResponseWrite(const UiResponse& response) { writeWaiting(uiResponseOut, uiResponseFrame, response); }

size_t TryUiDataChangeWrite(std::span<const UiDataChangeCmd> cmds) {
  return writeWithoutWaiting(uiDataOut, uiDataFrame, cmds);
}
size_t TryUiCommandWrite(std::span<const UiCommandCmd> cmds) {
  return writeWithoutWaiting(uiCommandOut, uiCommandFrame, cmds);
}
size_t TryUiResponseWrite(std::span<const UiResponse> responses) {
  return writeWithoutWaiting(uiResponseOut, uiResponseFrame, responses);
}

}  // namespace dsp
