// Start-up: the fixed order in which the service comes up. Each step is one
// function so the order below reads like the board's boot log.
#include "service/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "board/cpu_id.h"
#include "board/gpio.h"
#include "data/factory_settings.h"
#include "data/auto_save.h"
#include "data/persistence.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/link.h"
#include "dsp/pipe_write.h"
#include "dsp/readers.h"
#include "fx/fx_data.h"
#include "logger/bounded_log_file.h"
#include "logger/logger.h"
#include "logger/secret_filter.h"
#include "media/recorder.h"
#include "mqtt/client.h"
#include "mqtt/in_process.h"
#include "mqtt/publish.h"
#include "mqttBroker/start.h"
#include "msg/key_rights.h"
#include "msg/mqtt_event.h"
#include "msg/pipe_ui_events.h"
#include "osc/gateway.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "scene/lib_name.h"
#include "scene/libraries.h"
#include "scene/scene_list.h"
#include "scene/scene_store.h"
#include "service/console.h"
#include "service/dsp_meter_callback.h"
#include "service/features.h"
#include "service/memory.h"
#include "service/supervision.h"
#include "service/sys_config.h"
#include "service/version.h"
#include "service/version_keys.h"
#include "surface/cb_input.h"
#include "surface/strip_relations.h"
#include "surface/surface_start.h"
#include "system_state/usb_state.h"
#include "web/http.h"
#include "web/ws.h"

namespace service {

std::string deviceModel = "0";

namespace {

constexpr const char* kServiceLog = "/data/local/tmp/serviceLog";
constexpr const char* kLogcat = "/data/local/tmp/logcat";
constexpr const char* kStartedMarker = "Service started";

std::string board(const char* path) { return platform::BoardPath(path); }

void keepPreviousLogs() {
  platform::CopyFile(board(kServiceLog), board("/data/local/tmp/serviceLog_last"), 0666);
  platform::CopyFile(board(kLogcat), board("/data/local/tmp/logcat_last"), 0666);
}

void logStartBanner() {
  LOG_INFOF("ZR56 service {}.{}.{}\n", VER_H, VER_M, VER_L);
  LOG_INFO("Mqtt broker enable", syscfg.MqttBrokerEnable, "Mqtt client enable", syscfg.MqttClientEnable, "Dsp enable",
           syscfg.DspBoardEnable, "Control board enable", syscfg.ControlBoardEnable);
  LOG_INFO("OS", "linux");
  LOG_INFO(board::GetCpuID());
}

void makeWorkingDirectories() {
  for (const char* dir : {"/data/local/tmp/scene", "/data/local/tmp/lib", "/data/local/tmp/scenePack",
                          "/data/local/tmp/data", "/data/local/tmp/Pipe"})
    platform::MakeDir(board(dir), 0666);
}

void removeFlagFiles() {
  platform::RemoveFile(board(kLogcat));
  if (auto err = platform::RemoveFile(board("/data/local/tmp/data/dspBootedFlag")))
    LOG_ERROR("Remove flag error", *err);
  if (auto err = platform::RemoveFile(board("/data/local/tmp/data/appRestartTimes")))
    LOG_ERROR("Remove app restart times error", *err);
}

// The system log collector runs for the life of the service; its output goes
// through a pipe into a log file that stays bounded like the service log.
void startLogcat() {
  static logger::BoundedLogFile logcat;
  int out[2];
  if (!logcat.Open(board(kLogcat)) || ::pipe2(out, O_CLOEXEC) != 0) {
    logger::StdLog(std::string("open ") + board(kLogcat) + ": " + std::strerror(errno));
    return;
  }
  std::thread([in = out[0]] {
    logger::CopyIntoLog(in, logcat);
    ::close(in);
  }).detach();
  std::thread([fd = out[1]] {
    auto result = platform::RunProgram("logcat", {"-v", "time"}, fd);
    if (!result.ok) logger::StdLog(result.error);
    ::close(fd);
  }).detach();
}

void readDeviceModel() {
  if (auto text = platform::ReadFile(board("/mnt/private/versionId"))) {
    std::string model = text->substr(0, 2);
    model.resize(2, '\0');
    deviceModel = model;
  }
  LOG_INFO("Device model", deviceModel);
}

constexpr const char* kApPasswordKey = "/_system/_default/apPwd";

// The factory access point, named after the board's serial number.
void fillDefaultAccessPoint() {
  if (!data::GetValue("/_system/_default/apSsid").empty()) return;
  LOG_INFO("Reset default ssid");
  std::string error;
  auto serial = platform::ReadFile(board("/mnt/private/serial.txt"), &error);
  if (!serial) {
    LOG_INFO(error);
    return;
  }
  std::string id = serial->size() > 16 ? serial->substr(16, 6) : std::string();
  id.resize(6, '\0');
  data::DataKVMap["/_system/_default/apSsid"] = "Mixer" + id;
  data::DataKVMap[kApPasswordKey] = data::FactoryApPassword();
}

void setSampleRateLine() { board::SampleRateGPIOCtrl(data::GetValue("/_system/_default/sampleRate") == "44" ? 1 : 0); }

// What the DSP link hands its inbound traffic to.
dsp::DspModule dspModule() {
  return dsp::DspModule{
      .IsBoardEnable = syscfg.DspBoardEnable,
      .DspMeterCallback = dspMeterCallback,
      .DspMeterSilenceCallback = dspMeterSilenceCallback,
      .DspSet48VCallback = surface::set48VCallback,
      .DspMsgDataReceiveCallBack = msg::DspMsgDataReceiveCallBack,
      .DspMsgCommandReceiveCallBack = msg::DspMsgCommandReceiveCallBack,
  };
}

// The parameter store and everything built on it, under the state lock: the
// pipe readers may already touch the store.
bool bringUpStore() {
  data::MixerStateGuard guard(data::MixerStateMutex);
  data::DataModule store;
  store.SetVersionCB = setVersionCallback;
  data::Setup(store);
  fx::initFxData();
  data::DataKVMap["/_system/_default/dspBooted"] = "0";
  data::DataKVMap["/_system/_default/appRestartTimes"] = "0";
  fillDefaultAccessPoint();
  logger::RememberSecret(data::FactoryApPassword());
  logger::NoteSecret(kApPasswordKey, data::GetValue(kApPasswordKey));
  scene::LoadLibraries();
  if (!scene::LoadLibNameFile()) return false;
  scene::ReadLibName();
  data::SyncKVData();
  scene::SceneLocalListInit();
  setSampleRateLine();
  return true;
}

// Scenes by number and name for the OSC gateway, from the list the apps show.
void startOscGateway() {
  osc::OscHost host;
  host.Version = fmt::format("{}.{}.{}", VER_H, VER_M, VER_L);
  host.SceneNameAt = [](int n) -> std::optional<std::string> {
    if (n < 1 || static_cast<size_t>(n) > scene::localScenes.size()) return std::nullopt;
    return scene::localScenes[n - 1].Name;
  };
  host.SceneListed = [](const std::string& name) { return scene::FindScene(name) != scene::localScenes.end(); };
  osc::StartOscGateway(syscfg.Osc, std::move(host));
}

void startMqttClient() {
  if (!syscfg.MqttClientEnable) {
    mqtt::DisablePublishing();
    return;
  }
  mqtt::MQTTModule module{"127.0.0.1:1883", msg::mqttEventCallback};
  if (syscfg.MqttBrokerEnable) {
    mqtt::SetupInProcess(module, mqttBroker::RunningServer());
    return;
  }
  std::thread([module] { mqtt::Setup(module); }).detach();
}

}  // namespace

int Main(int argc, char** argv) {
  // A pipe whose reader has gone fails the write (EPIPE) instead of ending the
  // service. Programs it starts get the default back (platform::RunProgram).
  std::signal(SIGPIPE, SIG_IGN);
  LimitMallocArenas();
  board::MuteGPIOCtrl(0);
  syscfg = ReadSysConfig();
  keepPreviousLogs();
  logger::InitLog(syscfg.LogLevel, syscfg.LogFile);
  logStartBanner();
  // Tasks are not pinned to one processor: the mixer state has its own lock.
  makeWorkingDirectories();
  removeFlagFiles();
  if (syscfg.LogcatFile) startLogcat();
  readDeviceModel();
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    system_state::CheckUsbStorage();
  }
  dsp::WriteDspCmdsThrough();
  dsp::WriteUiFramesDirectlyWhenIdle();
  std::thread(dsp::dspPipeWriteThread).detach();
  if (syscfg.MqttBrokerEnable) {
    std::thread([argc, argv] { mqttBroker::Start(argc, argv, msg::LoadRightsFile); }).detach();
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  dsp::Setup(dspModule());
  std::thread(dsp::DataMsgThread).detach();
  // Other tasks are running: end without running static destructors under them.
  if (!bringUpStore()) std::_Exit(1);
  // From the loaded store on: a power cut keeps every change but the last few seconds'.
  std::thread(data::AutoSaveTask).detach();
  surface::PrepareCopyPaste();
  surface::BuildSurface(syscfg.ControlBoardEnable);
  InstallFeatures();
  surface::StartSurfaceTasks();
  media::RecordServiceInit();
  std::thread(media::RecordReadThread).detach();
  std::thread(dsp::MeterThread).detach();
  startMqttClient();
  if (syscfg.Osc.Enable) startOscGateway();
  std::thread(web::httpRun, deviceModel).detach();
  std::thread(web::wsServer).detach();
  GiveBackStartupMemory();
  if (syscfg.RestartApp) StartRestartTask();
  if (syscfg.DaemonEnable) std::thread(daemonThread).detach();
  // Always written, whatever the log level: tools and tests wait for it.
  logger::StdLog(kStartedMarker);
  consoleThread();
}

}  // namespace service
