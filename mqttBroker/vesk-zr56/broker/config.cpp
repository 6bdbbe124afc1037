#include "mqttBroker/vesk-zr56/broker/config.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

namespace broker {
namespace {

using nlohmann::json;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Looks a key up without regard to case; an exact match wins.
const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(key); it != object.end()) return &*it;
  std::string wanted = lower(key);
  for (auto it = object.begin(); it != object.end(); ++it)
    if (lower(it.key()) == wanted) return &it.value();
  return nullptr;
}

struct Decoder {
  const json& object;
  std::string error;

  void text(const char* key, std::string& field) {
    if (auto v = member(object, key)) {
      if (v->is_string()) field = v->get<std::string>();
      else if (!v->is_null()) fail(key, "a string");
    }
  }
  void boolean(const char* key, bool& field) {
    if (auto v = member(object, key)) {
      if (v->is_boolean()) field = v->get<bool>();
      else if (!v->is_null()) fail(key, "a boolean");
    }
  }
  void optionalBoolean(const char* key, std::optional<bool>& field) {
    bool value = false;
    if (auto v = member(object, key); v && !v->is_null()) {
      boolean(key, value);
      field = value;
    }
  }
  void integer(const char* key, int& field) {
    if (auto v = member(object, key)) {
      if (v->is_number_integer()) field = v->get<int>();
      else if (!v->is_null()) fail(key, "an integer");
    }
  }
  void fail(const char* key, const char* what) {
    if (error.empty()) error = std::string("json: \"") + key + "\" must be " + what;
  }
};

}  // namespace

ConfigResult DecodeConfig(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return ConfigError{"config file is not a JSON object"};
  Config c{};
  c.worker = 0;
  c.httpPort = c.httpHost = c.host = c.port = c.wsPath = c.wsPort = "";
  Decoder d{doc, {}};
  d.integer("workerNum", c.worker);
  d.text("httpPort", c.httpPort);
  d.text("httpHost", c.httpHost);
  d.text("host", c.host);
  d.text("port", c.port);
  d.text("router", c.router);
  d.text("tlsHost", c.tlsHost);
  d.text("tlsPort", c.tlsPort);
  d.text("wsPath", c.wsPath);
  d.text("wsPort", c.wsPort);
  d.boolean("wsTLS", c.wsTls);
  d.boolean("debug", c.debug);
  d.integer("maxPacketSize", c.maxPacketSize);
  d.integer("maxHeldBytes", c.maxHeldBytes);
  d.text("passwordFile", c.passwordFile);
  d.text("aclFile", c.aclFile);
  d.text("rightsFile", c.rightsFile);
  d.optionalBoolean("allowAnonymous", c.allowAnonymous);
  if (auto cluster = member(doc, "cluster")) {
    Decoder cd{*cluster, {}};
    cd.text("host", c.cluster.host);
    cd.text("port", c.cluster.port);
    if (d.error.empty()) d.error = cd.error;
  }
  if (auto tls = member(doc, "tlsInfo")) {
    Decoder td{*tls, {}};
    td.boolean("verify", c.tlsInfo.verify);
    td.text("caFile", c.tlsInfo.caFile);
    td.text("certFile", c.tlsInfo.certFile);
    td.text("keyFile", c.tlsInfo.keyFile);
    if (d.error.empty()) d.error = td.error;
  }
  if (auto plugins = member(doc, "plugins")) {
    Decoder pd{*plugins, {}};
    pd.text("Auth", c.plugin.auth);
    pd.text("Bridge", c.plugin.bridge);
    if (d.error.empty()) d.error = pd.error;
  }
  if (!d.error.empty()) return ConfigError{d.error};
  return c;
}

ConfigResult CheckConfig(Config c) {
  if (c.worker <= 0) c.worker = 1024;
  if (c.maxPacketSize <= 0) c.maxPacketSize = kDefaultMaxPacketSize;
  if (c.maxHeldBytes <= 0) c.maxHeldBytes = kDefaultMaxHeldBytes;
  if (c.wsPath.empty()) c.wsPath = "/ws";
  if (c.httpHost.empty()) c.httpHost = "127.0.0.1";
  if (!c.cluster.port.empty() && c.cluster.host.empty()) c.cluster.host = "0.0.0.0";
  if (!c.router.empty() && c.cluster.port.empty()) return ConfigError{"cluster port is null"};
  if (!c.tlsPort.empty() && c.tlsHost.empty()) c.tlsHost = "0.0.0.0";
  if ((!c.tlsPort.empty() || c.wsTls) && (c.tlsInfo.certFile.empty() || c.tlsInfo.keyFile.empty()))
    return ConfigError{"tls config error, no cert or key file."};
  if (c.tlsInfo.verify && c.tlsInfo.caFile.empty())
    return ConfigError{"tls config error, no ca file to verify clients."};
  // This build has no authentication or bridge plugins: refusing a named one
  // is safer than running without the checks it was meant to make.
  if (!c.plugin.auth.empty()) return ConfigError{"unknown auth plugin: " + c.plugin.auth};
  if (!c.plugin.bridge.empty()) return ConfigError{"unknown bridge plugin: " + c.plugin.bridge};
  return c;
}

}  // namespace broker
