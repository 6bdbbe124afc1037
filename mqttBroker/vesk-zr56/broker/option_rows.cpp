/*
 * Holds the option table and what is derived from it: defaults, text-to-value conversion, the
 * usage text and a markdown table. A row reaches its Config member through a function that returns
 * a typed pointer, and std::visit picks the matching overload. SetOption turns text into a value,
 * for defaults as well. ApplyFileDefaults overwrites every field that has a file key, so it must
 * run before a file's values are stored, and ApplyBounds after them. The rows and the usage text
 * are built once, on first use.
 */
#include "mqttBroker/vesk-zr56/broker/option_rows.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace broker {
namespace {

// The rows name their fields through these, as plain function pointers.
#define ZR56_FIELD(member) [](Config& c) -> OptionField { return &c.member; }

}  // namespace

// The order of the rows is the order of the usage text and of the markdown table. Rows of one
// group must stay together, or UsageText prints the group's heading twice.
const std::vector<OptionRow>& OptionRows() {
  // The "D" row points at the same field as the "debug" row, but has neither key nor default, so
  // the passes that apply defaults leave the field to the "debug" row.
  static const std::vector<OptionRow> rows = {
      {"Broker",
       {"w", "worker"},
       "",
       "workerNum",
       ZR56_FIELD(worker),
       "1024",
       true,
       1,
       "<number>",
       "",
       "Worker num to process message"},
      {"Broker", {"p", "port"}, "", "port", ZR56_FIELD(port), "1883", false, 1, "<port>", "", "Port for MQTT clients"},
      {"Broker",
       {"host"},
       "",
       "host",
       ZR56_FIELD(host),
       "0.0.0.0",
       false,
       1,
       "<host>",
       "",
       "Address to listen on for MQTT clients"},
      {"Broker",
       {"hp", "httpport"},
       "",
       "httpPort",
       ZR56_FIELD(httpPort),
       "8080",
       false,
       1,
       "<port>",
       "",
       "Port of the HTTP management interface"},
      {"Broker",
       {},
       "",
       "httpHost",
       ZR56_FIELD(httpHost),
       "127.0.0.1",
       true,
       1,
       "",
       "",
       "Address of the management interface, which answers anyone who reaches it"},
      {"Broker",
       {"ws", "wsport"},
       "",
       "wsPort",
       ZR56_FIELD(wsPort),
       "1888",
       false,
       1,
       "<port>",
       "",
       "Port for MQTT over WebSocket"},
      {"Broker",
       {"wsp", "wspath"},
       "",
       "wsPath",
       ZR56_FIELD(wsPath),
       "/ws",
       true,
       1,
       "<path>",
       "",
       "Path of MQTT over WebSocket"},
      {"Broker",
       {"c", "config"},
       "",
       "",
       nullptr,
       "",
       false,
       1,
       "<file>",
       "",
       "Configuration file; it replaces every option",
       OptionAction::ReadFile},
      {"Broker",
       {"mps", "maxpacketsize"},
       "",
       "maxPacketSize",
       ZR56_FIELD(maxPacketSize),
       std::to_string(kDefaultMaxPacketSize),
       true,
       1,
       "<bytes>",
       "a 1 MiB message fits",
       "Largest packet a client may send"},
      {"Broker",
       {"mhb", "maxheldbytes"},
       "",
       "maxHeldBytes",
       ZR56_FIELD(maxHeldBytes),
       std::to_string(kDefaultMaxHeldBytes),
       true,
       1,
       "<bytes>",
       "32 MiB",
       "Bytes all offline persistent sessions may hold"},
      {"Access",
       {},
       "",
       "passwordFile",
       ZR56_FIELD(passwordFile),
       "",
       false,
       1,
       "",
       "off",
       "Logins: one `user:hash` line per login; a wrong user or password gets CONNACK code 4"},
      {"Access",
       {},
       "",
       "allowAnonymous",
       ZR56_FIELD(allowAnonymous),
       "",
       false,
       1,
       "",
       "`true` without a password file, `false` with one",
       "Whether clients without a user name may connect (CONNACK code 5 if not)"},
      {"Access", {}, "", "aclFile", ZR56_FIELD(aclFile), "", false, 1, "", "off", "Topic rights per user"},
      {"Access",
       {},
       "",
       "rightsFile",
       ZR56_FIELD(rightsFile),
       "",
       false,
       1,
       "",
       "off",
       "What each person may read, change and run on the mixer"},
      {"TLS", {}, "", "tlsPort", ZR56_FIELD(tlsPort), "", false, 1, "", "off", "Port for MQTT over TLS"},
      {"TLS",
       {},
       "",
       "tlsHost",
       ZR56_FIELD(tlsHost),
       "",
       false,
       1,
       "",
       "`0.0.0.0` with a `tlsPort`",
       "Address of the TLS listener"},
      {"TLS",
       {},
       "",
       "wsTLS",
       ZR56_FIELD(wsTls),
       "false",
       false,
       1,
       "",
       "",
       "Serves the WebSocket port with the TLS certificate"},
      {"TLS",
       {},
       "tlsInfo",
       "certFile",
       ZR56_FIELD(tlsInfo.certFile),
       "",
       false,
       1,
       "",
       "",
       "Certificate chain (PEM), needed for TLS"},
      {"TLS",
       {},
       "tlsInfo",
       "keyFile",
       ZR56_FIELD(tlsInfo.keyFile),
       "",
       false,
       1,
       "",
       "",
       "Private key (PEM), needed for TLS"},
      {"TLS",
       {},
       "tlsInfo",
       "verify",
       ZR56_FIELD(tlsInfo.verify),
       "false",
       false,
       1,
       "",
       "",
       "Requires client certificates that chain to `caFile`"},
      {"TLS",
       {},
       "tlsInfo",
       "caFile",
       ZR56_FIELD(tlsInfo.caFile),
       "",
       false,
       1,
       "",
       "",
       "Certificates of the authority that client certificates must chain to"},
      {"Logging",
       {"d", "debug"},
       "",
       "debug",
       ZR56_FIELD(debug),
       "false",
       false,
       1,
       "<bool>",
       "",
       "Enable debugging output"},
      {"Logging", {"D"}, "", "", ZR56_FIELD(debug), "", false, 1, "", "", "Debug enabled"},
      {"Cluster",
       {"r", "router"},
       "",
       "router",
       ZR56_FIELD(router),
       "",
       false,
       1,
       "<rurl>",
       "",
       "Router who maintenance cluster info"},
      {"Cluster",
       {"cp", "clusterport"},
       "cluster",
       "port",
       ZR56_FIELD(cluster.port),
       "",
       false,
       1,
       "<cluster-port>",
       "",
       "Cluster listen port for others"},
      {"Cluster",
       {},
       "cluster",
       "host",
       ZR56_FIELD(cluster.host),
       "",
       false,
       1,
       "",
       "`0.0.0.0` with a cluster port",
       "Address of the cluster listener"},
      {"Plugins",
       {},
       "plugins",
       "Auth",
       ZR56_FIELD(plugin.auth),
       "",
       false,
       1,
       "",
       "",
       "This build has no plugins: naming one refuses the configuration"},
      {"Plugins",
       {},
       "plugins",
       "Bridge",
       ZR56_FIELD(plugin.bridge),
       "",
       false,
       1,
       "",
       "",
       "This build has no plugins: naming one refuses the configuration"},
      {"Common", {"h", "help"}, "", "", nullptr, "", false, 1, "", "", "Show this message", OptionAction::Help},
  };
  return rows;
}

#undef ZR56_FIELD

namespace {

// Base 0 lets the prefix choose the number system: "0x10" is 16 and "010" is 8, not 10.
std::optional<int> parseInt(const std::string& v) {
  // For an empty text strtol returns 0 with end at the terminator, which would pass the test below
  // as a valid zero.
  if (v.empty()) return std::nullopt;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 0);
  // Refuses trailing characters such as in "80x". Where long has 64 bits, a number too large for
  // int raises no ERANGE, hence the explicit bounds.
  if (*end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int>(n);
}

// Visitor that parses value according to the field's type. It returns an error text or nullopt for
// success, and on an error the field keeps what it held.
struct Assign {
  // A reference only, so the visitor must not outlive the text; SetOption uses it within one
  // expression.
  const std::string& value;
  std::optional<std::string> operator()(std::string* field) const {
    *field = value;
    return std::nullopt;
  }
  std::optional<std::string> operator()(bool* field) const {
    const auto b = ParseOptionBool(value);
    if (!b) return "parse error";
    *field = *b;
    return std::nullopt;
  }
  // A parsed "false" leaves the optional holding false, which is different from the empty state
  // that means nobody chose.
  std::optional<std::string> operator()(std::optional<bool>* field) const {
    const auto b = ParseOptionBool(value);
    if (!b) return "parse error";
    *field = *b;
    return std::nullopt;
  }
  std::optional<std::string> operator()(int* field) const {
    const auto n = parseInt(value);
    if (!n) return "parse error";
    *field = *n;
    return std::nullopt;
  }
};

// Visitor for the "off" state of each type. The optional bool becomes empty rather than false, so
// it can still be told from an explicit "false".
struct TurnOff {
  void operator()(std::string* field) const { field->clear(); }
  void operator()(bool* field) const { *field = false; }
  void operator()(std::optional<bool>* field) const { field->reset(); }
  void operator()(int* field) const { *field = 0; }
};

// Whether the field holds no usable value: an empty text, a number below the
// row's minimum.
struct Unset {
  // Used by the int overload only; a value equal to it still counts as set.
  int minimum;
  bool operator()(std::string* field) const { return field->empty(); }
  bool operator()(int* field) const { return *field < minimum; }
  // A plain bool has no spare state to mean unset, so a false is kept as a real choice.
  bool operator()(bool*) const { return false; }
  bool operator()(std::optional<bool>* field) const { return !field->has_value(); }
};

// An empty default is skipped rather than assigned: it would clear a string field and fail to
// parse for a bool or int.
void setDefault(const OptionRow& row, Config& config) {
  // The rows' defaults are checked by the tests; one that fails to parse
  // leaves the field as it was.
  if (!row.defaultValue.empty()) (void)SetOption(row, config, row.defaultValue);
}

// Either form takes one or two dashes; people are shown one for the short
// names (three letters at most) and two for the long ones.
std::string dashed(const std::string& flag) { return (flag.size() > 3 ? "--" : "-") + flag; }

// For the flags "p" and "port" this gives `-p`, `--port`; a row without flags gives an empty cell.
std::string flagsText(const OptionRow& row) {
  std::string text;
  for (const auto& flag : row.flags) text += (text.empty() ? "`" : ", `") + dashed(flag) + "`";
  return text;
}

// A key inside a section is shown nested, as in `"tlsInfo": {"certFile"}`, and one at the top as
// `"port"`.
std::string keyText(const OptionRow& row) {
  if (!*row.key) return "";
  return "`\"" + std::string(*row.section ? std::string(row.section) + "\": {\"" : "") + row.key + "\"" +
         (*row.section ? "}" : "") + "`";
}

// shownDefault goes out as it is and brings its own backticks where it needs them; a plain
// defaultValue is wrapped here.
std::string defaultText(const OptionRow& row) {
  if (*row.shownDefault) return row.shownDefault;
  return row.defaultValue.empty() ? "" : "`" + row.defaultValue + "`";
}

}  // namespace

// Only these exact spellings count, so "yes", "tRUE" and an empty text give nullopt.
std::optional<bool> ParseOptionBool(const std::string& v) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return false;
  return std::nullopt;
}

std::optional<std::string> SetOption(const OptionRow& row, Config& config, const std::string& value) {
  // Rows without a field, those for the configuration file and the help, report no error and
  // change nothing; a caller has to act on row.action itself.
  if (!row.field) return std::nullopt;
  return std::visit(Assign{value}, row.field(config));
}

// Fields whose rows have an empty default keep what they held, so this does not reset a Config
// that was already changed.
void ApplyDefaults(Config& config) {
  for (const auto& row : OptionRows())
    if (row.field) setDefault(row, config);
}

void ApplyFileDefaults(Config& config) {
  for (const auto& row : OptionRows()) {
    // Rows without a key cannot come from a file, so their fields are not turned off on their
    // account.
    if (!row.field || !*row.key) continue;
    // Turned off first, then given a default only if alwaysSet. The MQTT port thus loses its 1883
    // and stays off unless the file names it, while wsPath returns to "/ws".
    std::visit(TurnOff{}, row.field(config));
    if (row.alwaysSet) setDefault(row, config);
  }
}

void ApplyBounds(Config& config) {
  for (const auto& row : OptionRows())
    if (row.field && row.alwaysSet && std::visit(Unset{row.minimum}, row.field(config))) setDefault(row, config);
}

const std::string& UsageText() {
  static const std::string text = [] {
    std::string out = "Usage: vesk [options]\n";
    std::string group;
    for (const auto& row : OptionRows()) {
      // Skipped before the heading is written, so a group with file-only rows, such as "TLS", gets
      // no heading at all.
      if (row.flags.empty()) continue;
      // Compared with the last row shown; the blank line goes before every heading but the first.
      if (row.group != group) {
        out += (group.empty() ? "" : "\n") + std::string(row.group) + " Options:\n";
        group = row.group;
      }
      // The same limit of three letters as in dashed. If the first flag is a long one, as with
      // "host", the short column stays blank and the loop below starts at index 0.
      const bool hasShort = row.flags.front().size() <= 3;
      std::string names = hasShort ? dashed(row.flags.front()) + (row.flags.size() > 1 ? "," : "") : "";
      // A dash, three letters and a comma fill the five columns exactly, as in "-mps,". Longer
      // text would be cut here, so the short limit and this width belong together.
      names.resize(5, ' ');
      std::string rest;
      for (size_t i = hasShort ? 1 : 0; i < row.flags.size(); ++i)
        rest += (rest.empty() ? "" : " ") + dashed(row.flags[i]);
      if (*row.argument) rest += std::string(" ") + row.argument;
      // Pads to 29 columns so the help texts line up; a longer entry gets one blank, so its help
      // does not run into it.
      if (rest.size() < 29) rest.resize(29, ' ');
      else rest += ' ';
      std::string help = row.help;
      // The readable form wins over the raw value: maxheldbytes shows "32 MiB" instead of a count
      // of bytes.
      const std::string shown = *row.shownDefault ? row.shownDefault : row.defaultValue;
      if (!shown.empty() && row.action == OptionAction::Set) help += " (default: " + shown + ")";
      out += "    " + names + rest + help + "\n";
    }
    return out;
  }();
  return text;
}

// Unlike the usage text it includes the rows without flags, so options that only a file can set
// are listed too.
std::string OptionsMarkdownTable() {
  std::string table =
      "| File key | Command line | Default | Meaning |\n"
      "|---|---|---|---|\n";
  for (const auto& row : OptionRows()) {
    // The texts go in unescaped, so a row's help or default must not contain "|", which would
    // start a new cell.
    table += "| " + keyText(row) + " | " + flagsText(row) + " | " + defaultText(row) + " | " + row.help + " |\n";
  }
  return table;
}

}  // namespace broker
