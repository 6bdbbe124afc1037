/*
 * Turns commands from the apps, reports from the media engine and USB notices into calls on the
 * player and the recorder. The dispatcher picks a handler by module and submodule, and the handler
 * then chooses by Para; an unknown Para is ignored. Actions that need the stick go through
 * withStick. Play and pause are handled here directly, by forwarding the command and recording the
 * new state, while the other player actions live in the player.
 */
#include "media/media_commands.h"

#include "data/store.h"
#include "dsp/frame.h"
#include "dsp/records_json.h"
#include "logger/logger.h"
#include "media/led.h"
#include "media/player.h"
#include "media/recorder.h"
#include "msg/command_handlers.h"
#include "msg/dispatcher.h"
#include "msg/replies.h"
#include "system_state/usb_state.h"

namespace media {
namespace {

using msg::UiEventParsed;

bool usbMounted() { return system_state::UsbMounted(); }

// Runs action with a stick, else shows "No USB drive mounted".
template <class Action>
void withStick(Action action) {
  if (usbMounted()) action();
  else msg::SendNotice(msg::notices::noUsb);
}

// "pause" or "play" of the current song as the app asked it.
void setPlayState(const UiEventParsed& ev, const std::string& stat) {
  // Without a current song there is nothing to play or pause, so neither the engine, the store nor
  // the LED hears of it.
  if (Player().currentMusicPath.empty()) return;
  msg::WriteUiCommandFromUIEvent(ev);
  data::DataKVMap["/_recorder/_stat/play"] = stat;
  setLED("/play", stat == "playing" ? "on" : "off");
  // The command itself went out above; this copy of it reports the resulting state as
  // "/_stat/play", with the same client and module.
  UiEventParsed state = ev;
  state.Submodule = "/_stat";
  state.Para = "/play";
  state.Payload.Value = stat;
  msg::WriteUiCommandFromUIEvent(state);
}

void handleTransport(const UiEventParsed& ev) {
  const std::string& para = ev.Para;
  if (para == "/play") {
    withStick([&] { setPlayState(ev, "playing"); });
  } else if (para == "/pause") {
    // Pausing and stopping need no stick, unlike playing, so they also work when it is not
    // mounted.
    setPlayState(ev, "pause");
  } else if (para == "/stop") {
    MusicStop(ev);
  } else if (para == "/next") {
    // False marks a skip asked for by the user; songComplete passes true, which makes "loop" mode
    // repeat the song.
    withStick([&] { MusicPlayNext(ev, false); });
  } else if (para == "/pre") {
    withStick([&] { MusicPlayPre(ev); });
  } else if (para == "/fwd" || para == "/rwd") {
    // Winding makes sense only while a song plays; in any other state the command is dropped.
    if (data::GetValue("/_recorder/_stat/play") == "playing") msg::WriteUiCommandFromUIEvent(ev);
  } else if (para == "/seek") {
    msg::WriteUiCommandFromUIEvent(ev);
  } else if (para == "/mode") {
    MusicSetMode();
  } else if (para == "/rec") {
    withStick([&] { RecordStart(ev); });
  } else if (para == "/stopRec") {
    RecordStop(ev);
  }
}

// Pipe replies must fit one frame; apps over MQTT take the whole list.
void replyMusicList(const UiEventParsed& ev) {
  // Measures the encoded response, not the bare payload, because the JSON wrapping and escaping
  // count towards the frame as well.
  auto fits = [&](const std::string& payload) {
    return ev.Client != "/android" ||
           dsp::EncodeJson(dsp::UiResponse{ev.Payload.ResponseTopic, payload}).size() <= dsp::kMaxFramePayload;
  };
  msg::ReplyPipeAware(ev, MusicListJson(fits));
}

void handleMusic(const UiEventParsed& ev) {
  if (ev.Para == "/current") {
    MusicSelect(ev);
  } else if (ev.Para == "/musicList") {
    // The list is built only when the sender asked for a response.
    if (ev.Res) replyMusicList(ev);
  } else if (ev.Para == "/reset") {
    ResetMusic();
  }
}

// The media engine's reports: the end of a song and the play position.
void songComplete(const UiEventParsed& ev) { MusicPlayNext(ev, true); }

void playPosition(const UiEventParsed& ev) {
  UiEventParsed sync = ev;
  sync.Client = "/dm";
  // Puts the current song's ID in front of the reported position: with ID 3, a value of "/42"
  // becomes "/3/42".
  sync.Payload.Value = "/" + std::to_string(Player().currentMusicID) + ev.Payload.Value;
  msg::WriteUiCommandFromUIEvent(sync);
}

// The stick is gone: playing and recording end on the service's behalf, so
// the engine is told "stop" and "stopRec", not the removal notice.
void stickRemoved(const UiEventParsed& ev) {
  UiEventParsed stop;
  stop.EventType = "/command";
  stop.Client = "/dm";
  stop.Module = "/_recorder";
  stop.Submodule = "/_transport";
  stop.Para = "/stop";
  // Has to run before MusicListClean, which clears the current path: MusicStop returns at once
  // when that path is empty, and the engine would get no "stop".
  MusicStop(stop);
  RecordStopInternal(ev);
  msg::SendNotice(msg::notices::recorderReset);
  MusicListClean();
}

void handleSystemUi(const UiEventParsed& ev) {
  if (ev.Para != "/usb") return;
  // A new stick means a new list, so the first song in play order becomes current.
  if (ev.Payload.Value == "mounted") MusicListUpdate(true);
  else if (ev.Payload.Value == "removed") stickRemoved(ev);
}

void handleSystemDefault(const UiEventParsed& ev) {
  if (ev.Para == "/uiReady") MusicListUpdate(true);
}

}  // namespace

void InstallMediaCommandRows() {
  msg::RegisterCommandHandler("media", "/_recorder", "/_transport", handleTransport);
  msg::RegisterCommandHandler("media", "/_recorder", "/_music", handleMusic);
  // These two rows take the UI application as their sender, since they carry the engine's reports
  // rather than an app's wishes.
  msg::RegisterCommandRows("media", "/_recorder", "/_stat",
                           {{"/complete", songComplete, msg::CommandSender::UiApplication},
                            {"/timeSync", playPosition, msg::CommandSender::UiApplication}});
  msg::RegisterCommandHandler("media", "/_system", "/_ui", handleSystemUi);
  msg::RegisterCommandHandler("media", "/_system", "/_default", handleSystemDefault);
}

}  // namespace media
