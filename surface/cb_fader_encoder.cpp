// Faders (by work mode) and the encoder bound to a data key.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "cb/frames.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/number_text.h"
#include "surface/cb_events.h"
#include "surface/surface_state.h"

namespace surface {

namespace {

std::string fourDecimals(double value) { return fmt::format("{:.4f}", value); }

// One move as the work modes see it. It refers to the caller's event rather than copying it, so it
// must not outlive the faderEvent call.
struct FaderMove {
  const ControlBoardEvent& event;
  int position;  // 0..1023
  std::string payload;

  // A surface fader is not driven against the hand that moves it.
  void Drive(int fader) const {
    if (event.Sender != "cb") setFader(fader, position);
  }
};

msg::UiEvent masterFader(const FaderMove& move) {
  cbStat.FaderValue[surface::kMasterIndex] = move.position;
  move.Drive(8);
  return DataChangeTopic("/_masterlr/_output/fader", move.payload);
}

msg::UiEvent normalFader(const FaderMove& move) {
  const int id = move.event.Id;
  if (id == 8) return masterFader(move);
  const int m = StripModule(id + 1);
  if (m < 0) return {};
  const int layer = cbStat.LayerID;
  if (layer <= 3) move.Drive(id);
  ForEachUserStrip(m, [&](int i) {
    // Skips the fader under the hand, while other user strips showing m follow it; a UI change
    // moves them all.
    if (i != id || move.event.Sender != "cb") setFader(i, move.position);
  });
  // Only modules 0 to 15 look up a link partner; for the rest -1 stands for none.
  const int p = m < 16 ? cbStat.ChLinkMod[m] : -1;
  // The partner's change itself comes from the dispatcher's link mirroring;
  // the surface only shows it.
  if (ValidModule(p) >= 0) {
    // The partner's place in its bank of eight: module 10 is fader 2.
    if (layer <= 3) setFader(p % 8, move.position);
    ForEachUserStrip(p, [&](int i) { setFader(i, move.position); });
  }
  return DataChangeTopic(cbComp.modName[m] + "/_output/fader", move.payload);
}

msg::UiEvent sendFader(const FaderMove& move) {
  const int sel = cbStat.SelMod;
  if (sel < 0 || sel > 17) {
    LOG_WARN("Send fader without a selected input, refused", sel);
    return {};
  }
  const int id = move.event.Id;
  move.Drive(id);
  // Fader 2 writes sendBus3Gain; the ninth fader, id 8, writes the LR send.
  const std::string para = id <= 7 ? fmt::format("/_send/sendBus{}Gain", id + 1) : "/_send/sendLRGain";
  return DataChangeTopic(cbComp.modName[sel] + para, move.payload);
}

msg::UiEvent busFader(const FaderMove& move) {
  const int sel = cbStat.SelMod;
  if (sel < 24 || sel > 31) {
    LOG_WARN("Bus fader without a selected bus, refused", sel);
    return {};
  }
  // Here the selection is the target and the fader picks the source, the reverse of sendFader.
  // With module 26 selected the key ends in sendBus3Gain.
  const int c = move.event.Id <= 7 ? BusSource(move.event.Id) : -1;
  if (c < 0) return {};
  return DataChangeTopic(fmt::format("{}/_send/sendBus{}Gain", cbComp.modName[c], sel - 23), move.payload);
}

msg::UiEvent geqFader(FaderMove move) {
  const int id = move.event.Id;
  if (id == 8) return masterFader(move);
  const int band = GeqBand(id);
  if (band < 1 || band > 31) return {};
  move.Drive(id);
  // Replaces the fader-law value in the payload with a straight scale centred on 500: position 0
  // gives -18, 500 gives 0 and 750 gives 9.
  const float gain = static_cast<float>((move.position - 500) / 500.0 * 18);
  return DataChangeTopic(GeqGainKey(band), fourDecimals(gain));
}

// A number from one of the store's companion maps, if it holds one.
std::optional<double> tableNumber(const data::TableMap& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::nullopt : msg::ParseReal(it->second);
}

}  // namespace

msg::UiEvent faderEvent(const ControlBoardEvent& e) {
  if (e.Id < 0 || e.Id >= 9) {
    LOG_WARN("Fader out of range refused", e.Id);
    return {};
  }
  // Positions from the surface are clamped before the fader-law lookup.
  const int position = std::clamp(e.Value, 0, cb::kFaderMax);
  FaderMove move{e, position, fourDecimals(static_cast<float>(data::FaderToDb[position]))};
  const std::string& mode = cbStat.WorkMode;
  if (mode == "send") return sendFader(move);
  if (mode == "bus") return busFader(move);
  if (mode == "geq") return geqFader(move);
  return normalFader(move);
}

msg::UiEvent encoderEvent(const ControlBoardEvent& e) {
  LOG_DEBUG("Encoder cb event handle");
  const std::string key = cbStat.EncBind;
  if (key.empty()) return {};
  const double current = StoreNumber(key);
  const auto& steps = e.Id == 1 ? data::DataPrecFine : data::DataPrecRough;
  // An id other than 0 or 1, or a key without a table entry, gives step 0 and leaves the value as
  // it is apart from the limits.
  const double step = e.Id == 0 || e.Id == 1 ? tableNumber(steps, key).value_or(0) : 0;
  double next;
  auto method = data::DataStepMethod.find(key);
  // An mlog key moves by a factor instead of a fixed amount: from 100 with step 0.1, 3 steps give
  // about 199.5, where the linear rule gives 100.3.
  if (method != data::DataStepMethod.end() && method->second == "mlog") next = current * std::pow(10, step * e.Value);
  else next = current + step * e.Value;
  const auto max = tableNumber(data::DataMax, key);
  const auto min = tableNumber(data::DataMin, key);
  if (max && next > *max) next = *max;
  else if (min && next < *min) next = *min;
  // Checked after the limits, so an overflow to infinity is still brought back to the maximum
  // where the key has one; NaN fails both comparisons and is refused here.
  if (!std::isfinite(next)) {
    LOG_WARN("Encoder step gives no number, refused", key);
    return {};
  }
  return DataChangeTopic(key, fourDecimals(next));
}

}  // namespace surface
