/*
 * Answers register reads and writes that arrive over RS485. The high byte of a register picks the
 * module and the low byte the parameter: fader, solo or mute. Reads are answered from the store
 * under the mixer-state lock; writes become UI events and take the same path as input from other
 * clients. Faders are scaled by 10 with an offset, and switches are 0 or 1.
 */
#include "surface/rs485.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "cb/cb_module.h"
#include "cb/crc16.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/number_text.h"
#include "msg/ui_input.h"
#include "surface/cb_stat.h"

namespace surface {
namespace {

constexpr int kFaderZeroDb = 760;  // register value of 0 dB: 10 x dB + 760
constexpr int kFaderMax = 860;     // +10 dB
constexpr int kCommandModule = 0xF0;

// Module index (cbComp) of a register's high byte for writes; -1 for none.
int writeModule(int h) {
  if (h >= 0 && h <= 17) return h;       // channels, stereo inputs
  // Register modules 32 to 39 are the buses, which cbComp holds at 24 to 31, so register 0x2002 is
  // the mute of module 24.
  if (h >= 32 && h <= 39) return h - 8;  // buses
  if (h == 40) return surface::kMasterIndex;
  return -1;
}

// The same for reads, which also see the VCA groups and a second bus range.
int readModule(int h) {
  // Modules 18 to 31 can be read directly here, while writeModule refuses them; buses are written
  // through 32 to 39.
  if (h >= 0 && h <= 31) return h;  // channels, stereo inputs, VCAs, buses
  if (h >= 32 && h <= 39) return h - 8;
  if (h == 40 || h == 48) return surface::kMasterIndex;
  return -1;
}

const char* paraOf(int p) {
  switch (p) {
    case 0: return "/_output/fader";
    case 1: return "/_output/solo";
    case 2: return "/_output/mute";
    default: return nullptr;
  }
}

std::optional<std::string> commandTopic(int low) {
  switch (low) {
    case 0x10: return "/_system/_scene/next";
    case 0x11: return "/_system/_scene/pre";
    case 0x20: return "/_recorder/_transport/play";
    case 0x21: return "/_recorder/_transport/pause";
    case 0x22: return "/_recorder/_transport/stop";
    case 0x23: return "/_recorder/_transport/next";
    case 0x24: return "/_recorder/_transport/pre";
    default: return std::nullopt;
  }
}

// The UI event a register write stands for; nullopt when it changes nothing.
std::optional<msg::UiEvent> writeEvent(const cb::RS485Event& event) {
  const int h = event.Register >> 8;
  const int p = event.Register & 0xFF;
  // High bytes from 0xF0 up never name a strip, and only 0xF0 itself has commands: 0xF010 is the
  // next scene, 0xF110 does nothing.
  if (h >= kCommandModule) {
    auto topic = h == kCommandModule ? commandTopic(p) : std::nullopt;
    if (!topic) return std::nullopt;
    return msg::UiEvent{"/command", "/client/rs485/command" + *topic, "", ""};
  }
  const int m = writeModule(h);
  const char* para = paraOf(p);
  if (m < 0 || !para) return std::nullopt;
  std::string value;
  if (p == 0) {
    // The level is limited before it is converted: 700 gives "-6.0000", and 900 is cut to 860 and
    // gives "10.0000".
    const int level = std::clamp(event.Data, 0, kFaderMax);
    value = fmt::format("{:.4f}", static_cast<float>(level - kFaderZeroDb) / 10.0f);
  } else if (event.Data == 0 || event.Data == 1) {
    value = std::to_string(event.Data);
  } else {
    LOG_WARN("RS485 switch value out of range, ignored:", event.Data);
    return std::nullopt;
  }
  return msg::UiEvent{"/dataChange", "/client/rs485/dataChange" + surface::cbComp.modName[m] + para, "",
                      "{\"Value\": \"" + value + "\"}"};
}

// Writes the high byte first: 0x1234 becomes 0x12, 0x34. The caller must have sized out to hold
// both bytes.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

uint16_t getRs485Register(int r) {
  const int m = readModule(r / 256);
  const int p = r % 256;
  LOG_DEBUG("Mod Par", m, p);
  const char* para = paraOf(p);
  if (m < 0 || !para) return 0;
  const std::string value = data::GetValue(surface::cbComp.modName[m] + para);
  if (p != 0) return value == "1" ? 1 : 0;
  // A fader without a stored value reads as 0, the bottom of the range; parsed as a number it
  // would read as 760, which is 0 dB.
  if (value.empty()) return 0;
  const double v = kFaderZeroDb + 10.0 * static_cast<float>(msg::RealOrZero(value));
  // -6 dB gives 700, and -80 dB gives -40, which is raised to 0. The limits also keep the cast to
  // uint16_t from seeing a negative number.
  return static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, double(kFaderMax)));
}

std::vector<uint8_t> rs485ReadResponse(const cb::RS485Event& event) {
  const size_t n = static_cast<size_t>(event.Data);
  // Eight bytes of the request, two for each register and two for the checksum: two registers make
  // 14 bytes, with the values at 8 to 11 and the checksum at 12 and 13. The length byte is then
  // 12.
  std::vector<uint8_t> out(2 * n + 10);
  std::copy_n(event.Request.begin(), 8, out.begin());
  out[2] = static_cast<uint8_t>(2 * n + 8);
  for (size_t i = 0; i < n; ++i) put16(out, 8 + 2 * i, getRs485Register(event.Register + static_cast<int>(i)));
  // The peer's checksum covers 2N + 4 bytes from byte 2, not up to the CRC.
  put16(out, 2 * n + 8, cb::Crc16Modbus(std::span(out).subspan(2, 2 * n + 4)));
  return out;
}

void rs485EventCallback(const cb::RS485Event& event) {
  LOG_DEBUG("RS485 event", "{" + std::to_string(event.OpCode), event.Register, std::to_string(event.Data) + "}");
  if (event.OpCode == 3) {
    // A request for more than three registers gets no answer at all.
    if (event.Data > 3) return;
    std::vector<uint8_t> answer;
    {
      // The lock covers only the building of the answer and is released before the answer is sent,
      // so a slow line does not hold up the mixer state.
      data::MixerStateGuard guard(data::MixerStateMutex);
      answer = rs485ReadResponse(event);
    }
    cb::WriteRs485Response(std::move(answer));
  } else if (event.OpCode == 6) {
    if (auto ui = writeEvent(event)) msg::UiInputEventHandle(*ui);
    // The request is echoed even when writeEvent found nothing to change, so an echo does not show
    // that the write took effect.
    cb::WriteRs485Response({event.Request.begin(), event.Request.end()});
  }
}

}  // namespace surface
