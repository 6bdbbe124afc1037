/*
 * Turns the configuration text into an OscConfig, key by key, and does not stop at a mistake: a
 * bad entry is left out and its reason goes to Problems, while the rest still counts. The two list
 * readers share networkOf, which reports its own failures; accessOf stays silent and leaves the
 * report to its caller.
 */
#include "osc/osc_config.h"

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace osc {
namespace {

using Json = nlohmann::json;

std::optional<Network> networkOf(const Json& entry, std::vector<std::string>& problems) {
  const auto cidr = entry.find("cidr");
  if (cidr == entry.end() || !cidr->is_string()) {
    problems.push_back("OSC entry without a \"cidr\" text: " + entry.dump());
    return std::nullopt;
  }
  auto net = ParseCidr(cidr->get<std::string>());
  if (!net) problems.push_back("OSC entry with a bad network: " + cidr->get<std::string>());
  return net;
}

std::optional<Access> accessOf(const Json& entry) {
  const auto access = entry.find("access");
  if (access == entry.end() || !access->is_string()) return std::nullopt;
  const auto text = access->get<std::string>();
  if (text == "control") return Access::Control;
  if (text == "read") return Access::Read;
  if (text == "none") return Access::None;
  return std::nullopt;
}

void takeAllow(OscConfig& cfg, const Json& value) {
  if (!value.is_array()) {
    cfg.Problems.push_back("OscAllow is not a list; the default applies");
    return;
  }
  std::vector<AllowEntry> list;
  for (const auto& entry : value) {
    if (!entry.is_object()) {
      cfg.Problems.push_back("OscAllow entry is not an object: " + entry.dump());
      continue;
    }
    auto net = networkOf(entry, cfg.Problems);
    auto access = accessOf(entry);
    if (!access) cfg.Problems.push_back("OscAllow entry without \"access\" control, read or none: " + entry.dump());
    // Both halves are read before this test, so an entry with a bad network and a bad access
    // reports both.
    if (net && access) list.push_back({*net, *access});
  }
  // Set even when the list is empty or every entry was left out: the default applies only while
  // Allow holds no value.
  cfg.Allow = std::move(list);
}

void takeUsers(OscConfig& cfg, const Json& value) {
  if (!value.is_array()) {
    cfg.Problems.push_back("OscUsers is not a list");
    return;
  }
  for (const auto& entry : value) {
    if (!entry.is_object()) {
      cfg.Problems.push_back("OscUsers entry is not an object: " + entry.dump());
      continue;
    }
    auto net = networkOf(entry, cfg.Problems);
    const auto user = entry.find("user");
    if (user == entry.end() || !user->is_string() || user->get<std::string>().empty()) {
      cfg.Problems.push_back("OscUsers entry without a \"user\" text: " + entry.dump());
      continue;
    }
    // A bad network needs no report here, networkOf has made it.
    if (net) cfg.Users.push_back({*net, user->get<std::string>()});
  }
}

}  // namespace

OscConfig DecodeOscConfig(std::string_view configText) {
  OscConfig cfg;
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw; the next
  // line then returns the defaults, with Enable false.
  const Json doc = Json::parse(configText, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return cfg;
  // Spellings that differ only in case are separate JSON keys and are taken in turn: a later valid
  // port replaces the earlier one, while user lists add up.
  for (const auto& [key, value] : doc.items()) {
    if (platform::EqualsNoCase(key, "OscEnable")) {
      if (value.is_boolean()) cfg.Enable = value.get<bool>();
      else cfg.Problems.push_back("OscEnable is not true or false");
    } else if (platform::EqualsNoCase(key, "OscPort")) {
      // The range is checked before the cast, which would turn 70000 into 4464. A negative number,
      // a fraction or a quoted number is not an unsigned one and keeps the default.
      if (value.is_number_unsigned() && value.get<uint64_t>() >= 1 && value.get<uint64_t>() <= 65535)
        cfg.Port = static_cast<uint16_t>(value.get<uint64_t>());
      else cfg.Problems.push_back("OscPort is not a port number; 10023 applies");
    } else if (platform::EqualsNoCase(key, "OscAllow")) {
      takeAllow(cfg, value);
    } else if (platform::EqualsNoCase(key, "OscUsers")) {
      takeUsers(cfg, value);
    }
  }
  return cfg;
}

}  // namespace osc
