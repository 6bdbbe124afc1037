/*
 * Turns lines typed on standard input into store reads and writes, UI input events and DSP writes.
 * consoleThread reads a line and passes it through the event guard to HandleConsoleLine, which
 * splits it and picks a branch by first word and word count. The store branches hold the
 * mixer-state lock, while setDsp only pushes onto a queue. A line that fits no branch is dropped
 * without a message.
 */
#include "service/console.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "logger/secret_filter.h"
#include "msg/number_text.h"
#include "msg/ui_input.h"
#include "service/sys_config.h"

namespace service {
namespace {

// Split at every single whitespace character: two blanks give an empty word.
std::vector<std::string> words(const std::string& line) {
  // Begins with one empty word, so the result is never empty and the caller may read w[0] even for
  // a blank line.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

float floatOrZero(const std::string& text) {
  float v = 0;
  // Parsing stops at the first unusable character, so ptr must reach the end: "1.5" gives 1.5,
  // while "1.5x" and "" give 0.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && ptr == text.data() + text.size() ? v : 0.0f;
}

}  // namespace

void HandleConsoleLine(const std::string& line) {
  std::string text;
  for (char c : line)
    if (c != '\n') text += c;
  const auto w = words(text);
  const std::string& cmd = w[0];
  // Words beyond those a command needs are ignored, so a value cannot hold blanks: "setData k a b"
  // stores "a".
  if (cmd == "getData" && w.size() >= 2) {
    data::MixerStateGuard guard(data::MixerStateMutex);
    LOG_INFO("Get data", w[1], logger::ForLog(w[1], data::GetValue(w[1])));
  } else if (cmd == "setData" && w.size() >= 3) {
    data::MixerStateGuard guard(data::MixerStateMutex);
    data::DataKVMap[w[1]] = w[2];
    logger::NoteSecret(w[1], w[2]);
    LOG_INFO("Set data", w[1], logger::ForLog(w[1], w[2]));
  } else if ((cmd == "uiCommand" || cmd == "uiData") && w.size() >= 3) {
    const bool command = cmd == "uiCommand";
    LOG_INFO(command ? "Send ui command" : "Send ui data change", w[1], logger::ForLog(w[1], w[2]));
    msg::UiInputEventHandle({command ? "/command" : "/dataChange", w[1], "", w[2], msg::EventSender::Console});
  } else if (cmd == "setDsp" && w.size() >= 4) {
    // Module and parameter wrap as 32-bit integers do.
    const int64_t par = static_cast<int64_t>(msg::Int32OrZero(w[1])) * 65536 + msg::Int32OrZero(w[2]);
    const float value = floatOrZero(w[3]);
    LOG_INFO("Set dsp", w[1], w[2], w[3]);
    // Module 2 with parameter 5 gives 2 * 65536 + 5 = 131077. The cast through uint32_t keeps the
    // low 32 bits, so module 40000 with parameter 0 becomes -1673527296.
    dsp::ChanWriteDspCmd.Push({static_cast<int32_t>(static_cast<uint32_t>(par)), value});
  }
}

void consoleThread() {
  LOG_DEBUG("Console thread");
  for (;;) {
    if (!syscfg.Console) {
      // The flag is read once at start-up and never changes, so looking again
      // every second would only wake an idle service.
      for (;;) ::pause();
    }
    logger::StdLog("-> ");
    std::string line;
    if (!std::getline(std::cin, line)) {
      // A closed standard input would otherwise spin this loop.
      LOG_INFO("Console input closed");
      for (;;) ::pause();
    }
    logger::HandleOneEvent("consoleThread", "console", [&] { HandleConsoleLine(line); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace service
