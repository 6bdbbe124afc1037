// Writes the fuzz targets' seed corpora with the project's own encoders: the
// broker's packet codec, the simulator's pipe and serial frame writers, the
// store's JSON encoders and the scene pack writer. Run by
// tests/fuzz/make_seeds.sh; the files it writes are kept in the repository.
// Usage: zr56_fuzz_seeds CORPUS_DIR
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/json_text.h"
#include "data/store.h"
#include "dsp/records_json.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "osc/codec.h"
#include "platform/board_root.h"
#include "scene/lib_name.h"
#include "scene/scene_files.h"
#include "scene/zip_files.h"
#include "sim/surface_frames.h"
#include "sim/ui_packet.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Root of all that seed() writes. main sets it from the single argument before the first group
// runs; left empty, the seeds would land in the working directory.
fs::path corpus;

// Each seed is one file, corpus/target/name. A second run truncates and rewrites a file of the
// same name, while a file whose seed was renamed or dropped stays on disk.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(corpus / target);
  // Binary mode keeps zero bytes and CR LF pairs as they were built; the temporary stream closes
  // at the end of the statement.
  std::ofstream(corpus / target / name, std::ios::binary) << bytes;
}

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// MQTT text: a two-byte length, high byte first, then the bytes. The text must not pass 65,535
// bytes, or the length loses its upper bits. The 63,999 bytes of deepTopic() still fit, as F9 FF.
std::string mqttString(const std::string& text) {
  return std::string{char(text.size() >> 8), char(text.size() & 0xFF)} + text;
}

// The first byte holds the packet type in its high four bits and the flags in the low four. The
// length counts the body alone, so the body has to be finished before this is called.
std::string withFixedHeader(uint8_t first, const std::string& body) {
  std::string out(1, char(first));
  broker::AppendRemainingLength(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// Built by hand with a single filter. 0xA2 is type 10 with flags 2, the flag value MQTT demands
// for an UNSUBSCRIBE.
std::string unsubscribe(uint16_t id, const std::string& filter) {
  return withFixedHeader(0xA2, std::string{char(id >> 8), char(id & 0xFF)} + mqttString(filter));
}

// A CONNECT with a will at QoS 1, which EncodeConnect does not write.
std::string connectWithWill(const std::string& clientId, const std::string& willTopic) {
  // After the protocol name come level 4, flags 0x0E and a keep-alive of 60 seconds (00 3C). 0x0E
  // is the will flag 0x04, will QoS 1 as 0x08 and clean session 0x02. The s suffix keeps the zero
  // byte, which would end a plain literal. Client ID, will topic and will payload must follow in
  // this order.
  return withFixedHeader(0x10, mqttString("MQTT") + "\x04\x0E\x00\x3C"s + mqttString(clientId) + mqttString(willTopic) +
                                   mqttString("gone"));
}

// A topic of 32,000 levels, as deep as one MQTT string allows with one-byte levels.
std::string deepTopic() {
  std::string topic;
  // Counting from 1 gives 31,999 times "a/"; the last "a" makes 32,000 levels in 63,999 bytes.
  for (int level = 1; level < 32000; ++level) topic += "a/";
  return topic + "a";
}

void mqttSeeds() {
  using namespace broker;
  std::string login;
  EncodeConnect(login, "app1", true, 60);
  // The session starts as a copy, so login stays a lone CONNECT that the later seeds can put in
  // front of other packets.
  std::string session = login;
  (void)EncodeSubscribe(session, 1, {"/client/#", "/dm/+/dataResponse/#"}, 2);
  // One PUBLISH for each QoS. QoS 0 carries no packet ID, so it gets 0 and the others 7; only the
  // QoS 1 one is retained.
  for (uint8_t qos = 0; qos < 3; ++qos)
    (void)EncodePublish(session, "/client/app1/dataChange/_ch1/_input/mute", R"({"Value":"1"})", qos, qos ? 7 : 0,
                        false, qos == 1);
  // Releases ID 7, the one the QoS 2 PUBLISH above used.
  EncodeAck(session, PUBREL, 7);
  EncodeAck(session, PUBACK, 3);
  session += unsubscribe(2, "/client/#");
  EncodePingresp(session);                // a server packet from a client: refused
  // The explicit length 2 is needed because the second byte, a remaining length of zero, would
  // otherwise end the string.
  session += std::string("\xC0\x00", 2);  // PINGREQ
  session += std::string("\xE0\x00", 2);  // DISCONNECT
  seed("mqtt_packet", "connect", login);
  seed("mqtt_packet", "session", session);
  // The body is 2 + 3 bytes of topic, 2 of packet ID and 300 of payload. 307 is over 127, so the
  // remaining length takes two bytes, B3 02.
  std::string retained;
  (void)EncodePublish(retained, "a/b", std::string(300, 'x'), 1, 1, true, true);
  seed("mqtt_packet", "publish_long_length", retained);
  // The broker_session seeds have one extra byte in front that is not part of the MQTT stream; the
  // mqtt_packet seeds start with the packet itself.
  seed("broker_session", "login_only", std::string(1, char(0)) + login);
  seed("broker_session", "session", std::string(1, char(login.size() + 3)) + session);
  std::string twice = login + login;
  seed("broker_session", "second_connect", std::string(1, char(5)) + twice);
  std::string publishFirst;
  (void)EncodePublish(publishFirst, "t", "p", 0, 0, false, false);
  seed("broker_session", "publish_before_connect", std::string(1, char(0)) + publishFirst + login);
  // Deep topics the door refuses, one packet each so that every seed fits the
  // targets' length bound: a filter beside a shallow one, a publication, an
  // unsubscription, a will.
  const std::string deep = deepTopic();
  // The login goes first so that the deep packet comes from a client that has already sent its
  // CONNECT.
  std::string deepSubscribe = login;
  (void)EncodeSubscribe(deepSubscribe, 1, {deep, "a/#"}, 1);
  std::string deepPublish = login;
  (void)EncodePublish(deepPublish, deep, "x", 1, 2, false, false);
  const std::string deepUnsubscribe = login + unsubscribe(3, deep);
  // Inside this loop, session is the seed of the current pair and hides the longer session built
  // above.
  for (const auto& [name, session] : {std::pair{"deep_subscribe", deepSubscribe}, std::pair{"deep_publish", deepPublish},
                                      std::pair{"deep_unsubscribe", deepUnsubscribe}}) {
    seed("mqtt_packet", name, session);
    seed("broker_session", name, std::string(1, char(0)) + session);
  }
  // The will travels in the CONNECT itself, so no login goes before it; with one, this would be a
  // second CONNECT.
  seed("mqtt_packet", "deep_will", connectWithWill("app2", deep));
  seed("broker_session", "deep_will", std::string(1, char(0)) + connectWithWill("app2", deep));
}

void httpSeeds() {
  seed("http_request", "get_root", "GET / HTTP/1.1\r\nHost: mixer\r\n\r\n");
  // Two requests in one stream, for the target's loop that goes on with what the first left over.
  // In the target's web root, css is a directory with an index, and a%20b.png is the escaped name
  // of the file "a b.png".
  seed("http_request", "keep_alive_two",
       "GET /css HTTP/1.1\r\nHost: m\r\nConnection: keep-alive\r\n\r\n"
       "HEAD /img/a%20b.png?v=2 HTTP/1.1\r\nHost: m\r\n\r\n");
  seed("http_request", "climb", "GET /../css/./index.html HTTP/1.0\r\n\r\n");
  // %2D is an escaped hyphen, so the ID must be unescaped, and the query cut off, to arrive at
  // app-1.
  seed("http_request", "management_close", "DELETE /api/v1/connections/app%2D1?x=1 HTTP/1.1\r\nHost: m\r\n\r\n");
  // Close-like path with another method: the target passes false for its DELETE test here. The
  // length 5 matches "hello".
  seed("http_request", "post_body", "POST /api/v1/connections/x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  seed("http_request", "chunked", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
}

// A client's frame: FIN, the opcode, masked with a fixed key.
std::string wsFrame(uint8_t opcode, const std::string& payload) {
  std::string out{char(0x80 | opcode)};
  const size_t n = payload.size();
  // Below 126 the length sits in the second byte. Above that the byte holds 126 and two more give
  // the length, high byte first: 200 becomes 00 C8. The eight-byte form is not written, so a
  // payload may have at most 65,535 bytes; the deep packets, at 64,008, fit.
  if (n < 126) {
    out += char(0x80 | n);
  } else {
    out += char(0x80 | 126);
    out += char(n >> 8);
    out += char(n & 0xFF);
  }
  // WebSocket clients must mask their frames. A fixed key instead of a random one makes every run
  // write the same bytes.
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  out.append(key, 4);
  for (size_t i = 0; i < n; ++i) out += char(payload[i] ^ key[i % 4]);
  return out;
}

// An empty protocol leaves its header line out altogether; the last CR LF is the blank line that
// ends the request.
std::string wsUpgrade(const std::string& path, const std::string& protocol) {
  return "GET " + path +
         " HTTP/1.1\r\nHost: mixer\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         (protocol.empty() ? "" : "Sec-WebSocket-Protocol: " + protocol + "\r\n") + "\r\n";
}

void wsSeeds() {
  // The payload is close code 1000, normal closure, high byte first.
  const std::string close = wsFrame(0x8, std::string("\x03\xe8", 2));
  seed("ws", "echo",
       "\x00"s + wsUpgrade("/echo", "") + wsFrame(0x1, "hello") + wsFrame(0x2, std::string(200, 'b')) +
           wsFrame(0x9, "ping") + close);
  seed("ws", "meter", "\x00"s + wsUpgrade("/meter?x=1", "") + close);
  seed("ws", "router_home", "\x00"s + "GET / HTTP/1.1\r\nHost: mixer\r\n\r\n");
  std::string mqtt;
  broker::EncodeConnect(mqtt, "wsapp", true, 30);
  (void)broker::EncodeSubscribe(mqtt, 1, {"/dm/#"}, 1);
  // Cut after five bytes into two frames below, so a packet's end and a frame's end do not
  // coincide; CONNECT and SUBSCRIBE, in turn, share one frame.
  std::string publish;
  (void)broker::EncodePublish(publish, "/client/wsapp/dataChange/_ch1/_input/mute", "1", 1, 2, false, false);
  seed("ws", "broker_mqtt",
       "\x01"s + wsUpgrade("/ws", "mqtt") + wsFrame(0x2, mqtt) + wsFrame(0x2, publish.substr(0, 5)) +
           wsFrame(0x2, publish.substr(5)) + close);
  std::string deepConnect;
  broker::EncodeConnect(deepConnect, "wsdeep", true, 30);
  std::string deepSubscribe;
  (void)broker::EncodeSubscribe(deepSubscribe, 1, {deepTopic()}, 1);
  std::string deepPublish;
  (void)broker::EncodePublish(deepPublish, deepTopic(), "1", 1, 2, false, false);
  for (const auto& [name, packet] : {std::pair{"broker_deep_subscribe", deepSubscribe},
                                     std::pair{"broker_deep_publish", deepPublish}})
    seed("ws", name, "\x01"s + wsUpgrade("/ws", "mqtt") + wsFrame(0x2, deepConnect) + wsFrame(0x2, packet) + close);
}

void pipeSeeds() {
  // The pipe target takes this byte modulo 3: 0 is the data pipe, 1 the command pipe, 2 the meter
  // blocks. Without the s suffix the literal would be empty and the first packet byte would pick
  // the pipe.
  std::string data = "\x00"s;
  for (auto [key, value] : std::map<std::string, std::string>{
           {"/_ch1/_input/mute", "1"}, {"/_masterlr/_output/fader", "-10.5"}, {"/_system/_default/password", "x"}})
    data += *sim::EncodeUiPacket(key, value, "");
  seed("pipe", "data_packets", data);
  seed("pipe", "command_packet",
       "\x01"s + *sim::EncodeUiPacket("/_system/_scene/load", "scene1", "r7") +
           *sim::EncodeUiPacket("/_system/_ui/syncDataFinish", "", "r8"));
  // 200 levels fill two of the target's 100-byte blocks. Every third is 0, the rest run from -71
  // to -1: i = 1 gives -71 and i = 71 gives -1. -72 does not occur, since a multiple of 72 is also
  // one of 3.
  std::string meters = "\x02"s;
  for (int i = 0; i < 200; ++i) meters += static_cast<char>(i % 3 == 0 ? 0 : -72 + i % 72);
  seed("pipe", "meter_blocks", meters);
  seed("pipe", "record_json",
       "\x00"s + *sim::EncodeUiPacket("/_ch1/_eq/band1", dsp::EncodeJson(dsp::UiResponse{"r1", "{\"a\":1}"}), ""));
}

void uiEventSeeds() {
  // A zero byte parts topic and payload. It is built by count, as a literal would end at it.
  const std::string z(1, '\0');
  seed("ui_event", "data_change", "/client/app1/dataChange/_ch1/_input/mute" + z + R"({"Value":"1"})");
  seed("ui_event", "command",
       "/client/app1/command/_system/_scene/save" + z + R"({"ResponseTopic":"r1","Value":"scene1"})");
  seed("ui_event", "data_request",
       "/client/app1/dataRequest/" + z +
           R"({"ResponseTopic":"r1","Para":[{"ModuleName":"ch1","SubModuleName":"inputTiny","ParaName":"mute"}]})");
  seed("ui_event", "status_request",
       "/client/app1/statusRequest/" + z +
           R"({"ResponseTopic":"r2","Para":[{"ModuleName":"_ch1","SubModuleName":"_input","ParaName":"mute"}]})");
}

void surfaceSeeds() {
  // One object serves all three frames, so what is set stays set: button 3 goes down in the second
  // and up in the third, while fader 1 is still at 512 there.
  sim::SurfaceControls controls;
  std::string frames = "\x00"s + bytesOf(sim::WriteInputFrame(controls));
  controls.pressed[3] = true;
  controls.encoderCount = 5;
  controls.touchedFader[1] = 512;
  frames += bytesOf(sim::WriteInputFrame(controls));
  controls.pressed[3] = false;
  controls.encoderFine = true;
  controls.encoderCount = 120;
  controls.touchedFader[8] = 1023;
  frames += bytesOf(sim::WriteInputFrame(controls));
  seed("surface", "input_frames", frames);
  // The bytes AB 00 between the first two requests belong to neither.
  seed("surface", "rs485_requests",
       "\x01"s + bytesOf(sim::WriteRs485Request(3, 0, 3)) + "\xAB\x00"s + bytesOf(sim::WriteRs485Request(3, 40, 1)) +
           bytesOf(sim::WriteRs485Request(6, 10, 1, true)));
}

void stateFileSeeds() {
  const std::map<std::string, std::string> some{
      {"/_system/_default/dataVersion", "1.0"}, {"/_ch1/_input/mute", "0"},      {"/_ch1/_input/name", "Vocal 1"},
      {"/_masterlr/_output/fader", "-10.5"},    {"/_masterlr/_output/pan", "0"}, {"/_bus1/_output/fader", "0"}};
  // The same text serves three state_files seeds, which differ only in their first byte, and both
  // scene files of the pack.
  const std::string store = data::EncodeSortedObject(some);
  seed("state_files", "config",
       "\x00"s + R"({"MqttBrokerEnable":true,"mqttclientenable":true,"DspBoardEnable":false,"LogLevel":3})");
  seed("state_files", "auto_save", "\x01"s + store);
  seed("state_files", "shared_table", "\x02"s + store);
  seed("state_files", "scene", "\x03"s + store);
  // A library slot as the slot writer encodes it.
  const data::LibSlot slot{{"/_eq/band1", "1"}, {"/_eq/gain1", "-3.5"}};
  seed("state_files", "library", "\x04"s + data::EncodeSortedObject(slot));
  scene::LibName names;
  names.PeqLib[0] = "vocal";
  names.GeqLib[15] = "room";
  seed("state_files", "lib_name", "\x05"s + scene::EncodeLibName(names));

  // The path is fixed, so whatever an interrupted run left there is cleared first. The board root
  // must be set before the scenes and the pack are written, as both go to board paths beneath it.
  const fs::path root = fs::temp_directory_path() / "zr56seeds";
  fs::remove_all(root);
  platform::SetBoardRoot(root.string());
  // A pack as export writes it: scenes under their full board path.
  fs::create_directories(root / std::string(scene::sceneDir).substr(1));
  for (const char* name : {"scene1", "scene 2"}) scene::WriteSceneFile(name, store);
  const std::string pack = "/SceneExport_2026-0101-000000.zip";
  // A result here is an error text. The program then ends with status 1: the seeds written so far
  // stay, and the OSC ones are not made.
  if (auto error = scene::ZipFiles(
          pack, {std::string(scene::scenePath) + "scene1", std::string(scene::scenePath) + "scene 2"})) {
    std::cerr << "zip: " << *error << "\n";
    std::exit(1);
  }
  // The leading slash has to go: joining an absolute path would drop root and look for the pack at
  // the top of the host's file system.
  std::ifstream zip(root / pack.substr(1), std::ios::binary);
  seed("zip_import", "export_pack", std::string(std::istreambuf_iterator<char>(zip), {}));
  fs::remove_all(root);
}

}  // namespace

// What tools send the OSC gateway: sets of every argument type, queries, the
// conveniences, a pattern, and bundles (nested once).
void oscSeeds() {
  auto bytes = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  // The order matters: the nested bundle below picks its messages by position. The names become
  // file names, so they must differ.
  const std::vector<std::pair<std::string, osc::Message>> messages = {
      {"set_int", {"/_ch1/_output/mute", {osc::Int32(1)}}},
      {"set_float", {"/_ch1/_output/fader", {osc::Float(0.75f)}}},
      {"set_text", {"/_ch1/_output/fader", {osc::String("-10.5")}}},
      {"set_true", {"/_ch2/_output/mute", {osc::Bool(true)}}},
      {"toggle", {"/_ch1/_output/mute", {osc::String("toggle")}}},
      {"query", {"/_ch1/_output/fader", {}}},
      {"pattern", {"/_ch{1,2,3}/_output/mute", {osc::Int32(0)}}},
      {"command", {"/_system/_scene/getCurrent", {osc::String("")}}},
      {"step", {"/step", {osc::String("/_ch1/_output/fader"), osc::Float(-3)}}},
      {"fade", {"/fade", {osc::String("/_bus1/_output/fader"), osc::Float(0.5f), osc::Float(2)}}},
      {"scene", {"/scene", {osc::Int32(1)}}},
      {"subscribe", {"/subscribe", {osc::String("/_ch1/#")}}},
      {"meters", {"/meters", {osc::Int32(10)}}},
      {"info", {"/info", {}}},
      {"blob", {"/_ch1/_ui/name", {osc::BlobOf(std::vector<uint8_t>{1, 2, 3})}}},
  };
  std::vector<std::vector<uint8_t>> all;
  for (const auto& [name, m] : messages) {
    all.push_back(osc::EncodeMessage(m));
    seed("osc", name, bytes(all.back()));
  }
  seed("osc", "bundle", bytes(osc::EncodeBundle(all)));
  // The first element is itself a bundle, of set_int and set_float; the second is the plain
  // message set_text.
  const std::vector<std::vector<uint8_t>> inner{osc::EncodeBundle(std::span(all).first(2)), all[2]};
  seed("osc", "bundle_nested", bytes(osc::EncodeBundle(inner)));
}

int main(int argc, char** argv) {
  // Status 2 marks wrong usage, apart from the 1 of a failed pack.
  if (argc != 2) {
    std::cerr << "usage: zr56_fuzz_seeds CORPUS_DIR\n";
    return 2;
  }
  corpus = argv[1];
  mqttSeeds();
  httpSeeds();
  wsSeeds();
  pipeSeeds();
  uiEventSeeds();
  surfaceSeeds();
  stateFileSeeds();
  oscSeeds();
  return 0;
}
