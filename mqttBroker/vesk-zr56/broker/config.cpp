/*
 * Turns a JSON text into a Config and refuses settings that cannot run together. DecodeConfig lays
 * the file defaults over a new Config, then walks the option rows, finds each row's value with
 * member and lets Decode store it by the type of the field. It does not check combinations; that
 * is left to CheckConfig, which takes its own copy, fills in hosts and returns the first conflict
 * it meets.
 */
#include "mqttBroker/vesk-zr56/broker/config.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "mqttBroker/vesk-zr56/broker/option_rows.h"

namespace broker {
namespace {

using nlohmann::json;

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Looks a key up without regard to case; an exact match wins.
const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(key); it != object.end()) return &*it;
  std::string wanted = lower(key);
  // Keys are visited in sorted order, so with both "HOST" and "Host" in the file a search for
  // "host" takes "HOST".
  for (auto it = object.begin(); it != object.end(); ++it)
    if (lower(it.key()) == wanted) return &it.value();
  return nullptr;
}

// A file's value into a row's field; the first wrong type is the error.
struct Decode {
  const char* key;
  const json& value;
  std::string& error;

  void fail(const char* what) {
    if (error.empty()) error = std::string("json: \"") + key + "\" must be " + what;
  }
  void operator()(std::string* field) {
    if (value.is_string()) *field = value.get<std::string>();
    else fail("a string");
  }
  void operator()(bool* field) {
    if (value.is_boolean()) *field = value.get<bool>();
    else fail("a boolean");
  }
  void operator()(std::optional<bool>* field) {
    if (value.is_boolean()) *field = value.get<bool>();
    else fail("a boolean");
  }
  void operator()(int* field) {
    if (value.is_number_integer()) *field = value.get<int>();
    else fail("an integer");
  }
};

}  // namespace

Config::Config() { ApplyDefaults(*this); }

ConfigResult DecodeConfig(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return ConfigError{"config file is not a JSON object"};
  Config c;
  // Must come before the rows are read, or it would overwrite values from the file.
  ApplyFileDefaults(c);
  std::string error;
  for (const auto& row : OptionRows()) {
    if (!row.field || !*row.key) continue;
    // An empty section means the key sits at the top level. A section that is absent or not an
    // object yields no value, so its rows keep their defaults.
    const json* object = *row.section ? member(doc, row.section) : &doc;
    const json* value = object ? member(*object, row.key) : nullptr;
    // An explicit null counts as a missing key, not as a wrong type.
    if (value && !value->is_null()) std::visit(Decode{row.key, *value, error}, row.field(c));
  }
  if (!error.empty()) return ConfigError{error};
  return c;
}

ConfigResult CheckConfig(Config c) {
  ApplyBounds(c);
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
