/*
 * Checks how the broker's settings are built from command-line arguments and from JSON text, and
 * how many I/O threads follow from them. Arguments go through ConfigureConfig, which yields a
 * Config, a ConfigError or a request for the usage text. File text goes through DecodeConfig and
 * then CheckConfig, which fills in missing values and refuses settings that do not fit together.
 * The later tests walk the table from OptionRows, so a new row is tried through its file key and
 * its flags, and must appear in the usage text and the README.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/config.h"
#include "mqttBroker/vesk-zr56/broker/option_rows.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

// Returns a default Config after a failed parse, so the caller's own checks still run instead of
// std::get throwing. The failure is recorded with EXPECT because gtest's ASSERT macros work only
// in functions returning void.
Config configOf(const std::vector<std::string>& args) {
  auto r = ConfigureConfig(args);
  EXPECT_TRUE(std::holds_alternative<Config>(r))
      << (std::holds_alternative<ConfigError>(r) ? std::get<ConfigError>(r).message : std::string("usage"));
  return std::holds_alternative<Config>(r) ? std::get<Config>(r) : Config{};
}

TEST(Options, Defaults) {
  Config c = configOf({});
  EXPECT_EQ(c.worker, 1024);
  EXPECT_EQ(c.port, "1883");
  EXPECT_EQ(c.host, "0.0.0.0");
  EXPECT_EQ(c.httpPort, "8080");
  EXPECT_EQ(c.httpHost, "127.0.0.1");
  EXPECT_EQ(c.wsPort, "1888");
  EXPECT_EQ(c.wsPath, "/ws");
  EXPECT_TRUE(c.tlsPort.empty());
  EXPECT_FALSE(c.debug);
  EXPECT_EQ(c.maxPacketSize, kDefaultMaxPacketSize);
  EXPECT_EQ(c.maxHeldBytes, kDefaultMaxHeldBytes);
}

TEST(Options, ShortLongOneOrTwoDashesEqualsOrNext) {
  // The port is given twice and the later value wins. The worker count accepts hexadecimal, 0x10
  // being 16. The router is accepted here because -cp also sets a cluster port; without one the
  // whole command line would be refused.
  Config c = configOf({"-p", "1", "--port=2", "-host=h", "--httpport", "3", "-ws=4", "--wsp", "/x", "-w", "0x10", "-cp",
                       "5", "--router=r", "-D"});
  EXPECT_EQ(c.port, "2");
  EXPECT_EQ(c.host, "h");
  EXPECT_EQ(c.httpPort, "3");
  EXPECT_EQ(c.wsPort, "4");
  EXPECT_EQ(c.wsPath, "/x");
  EXPECT_EQ(c.worker, 16);
  EXPECT_EQ(c.cluster.port, "5");
  EXPECT_EQ(c.cluster.host, "0.0.0.0");
  EXPECT_EQ(c.router, "r");
  EXPECT_TRUE(c.debug);
  EXPECT_FALSE(configOf({"-d=false"}).debug);
  // Zero workers falls back to the default of 1024, as zero or a negative number does for the size
  // limits below.
  EXPECT_EQ(configOf({"-w", "0"}).worker, 1024);
  // Parsing stops at the first argument that is not an option, and after "--".
  EXPECT_EQ(configOf({"extra", "-p", "9"}).port, "1883");
  EXPECT_EQ(configOf({"--", "-p", "9"}).port, "1883");
  EXPECT_EQ(configOf({"-mps", "2048"}).maxPacketSize, 2048);
  EXPECT_EQ(configOf({"--maxpacketsize=0"}).maxPacketSize, kDefaultMaxPacketSize);
  EXPECT_EQ(configOf({"-mhb", "4096"}).maxHeldBytes, 4096);
  EXPECT_EQ(configOf({"--maxheldbytes=-1"}).maxHeldBytes, kDefaultMaxHeldBytes);
  // A switch takes no next argument.
  EXPECT_EQ(configOf({"-d", "-p", "7"}).port, "7");
}

TEST(Options, UsageAndErrors) {
  // An unknown flag leads to the usage text rather than an error, even when valid options came
  // before it.
  for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-p", "1", "-nope"}, {"--x=1"}})
    EXPECT_TRUE(std::holds_alternative<ShowUsage>(ConfigureConfig(args))) << args.back();
  // The router case shows that command-line settings pass the same consistency check as a file's:
  // its message is the one CheckConfig gives. The flag is quoted back with one dash, as in "-p".
  const std::pair<std::vector<std::string>, std::string> errors[] = {
      {{"-p"}, "flag needs an argument: -p"},
      {{"-w", "x"}, "invalid value \"x\" for flag -w: parse error"},
      {{"-d=maybe"}, "invalid value \"maybe\" for flag -d: parse error"},
      {{"-r", "somewhere"}, "cluster port is null"},
      {{"---p"}, "bad flag syntax: ---p"},
      {{"-c", "/no/such/file"}, "open /no/such/file: No such file or directory"},
  };
  for (const auto& [args, message] : errors) {
    auto r = ConfigureConfig(args);
    // Must be ASSERT: reading the message from a result of another kind would throw.
    ASSERT_TRUE(std::holds_alternative<ConfigError>(r)) << message;
    EXPECT_EQ(std::get<ConfigError>(r).message, message);
  }
  EXPECT_EQ(UsageText().rfind("Usage: vesk [options]\n", 0), 0u);
}

TEST(ConfigFile, KeysWithoutRegardToCaseAndEmptyMeansOff) {
  // The JSON mixes upper and lower case in its keys, inside the nested section too, and carries an
  // unknown key, which is ignored rather than refused.
  auto r = DecodeConfig(
      R"({"PORT":"1999","workerNum":3,"tlsinfo":{"CertFile":"c","keyFile":"k"},"unknown":1,"maxpacketsize":4096,"MaxHeldBytes":8192})");
  ASSERT_TRUE(std::holds_alternative<Config>(r));
  auto c = std::get<Config>(r);
  EXPECT_EQ(c.port, "1999");
  EXPECT_EQ(c.worker, 3);
  EXPECT_EQ(c.tlsInfo.certFile, "c");
  EXPECT_EQ(c.tlsInfo.keyFile, "k");
  EXPECT_EQ(c.maxPacketSize, 4096);
  EXPECT_EQ(c.maxHeldBytes, 8192);
  EXPECT_TRUE(c.httpPort.empty()) << "a file replaces every option: what it leaves out is off";
  EXPECT_TRUE(c.wsPort.empty());
  // The field is optional so that "not mentioned" stays distinct from an explicit false.
  EXPECT_FALSE(c.allowAnonymous.has_value());
  // Decoding leaves absent values empty; the check returns a copy with the path and the hosts
  // filled in. Code that takes the decoded Config directly would miss these defaults.
  auto checked = CheckConfig(c);
  ASSERT_TRUE(std::holds_alternative<Config>(checked));
  EXPECT_EQ(std::get<Config>(checked).wsPath, "/ws");
  EXPECT_EQ(std::get<Config>(checked).httpHost, "127.0.0.1") << "management stays on loopback unless named";
}

TEST(ConfigFile, ManagementHostAndAccessFiles) {
  auto r = DecodeConfig(R"({"httpHost":"0.0.0.0","passwordFile":"/p","aclFile":"/a","allowAnonymous":true})");
  ASSERT_TRUE(std::holds_alternative<Config>(r));
  // A host named in the file survives the check; the loopback default applies only to an empty
  // one.
  auto c = std::get<Config>(CheckConfig(std::get<Config>(r)));
  EXPECT_EQ(c.httpHost, "0.0.0.0");
  EXPECT_EQ(c.passwordFile, "/p");
  EXPECT_EQ(c.aclFile, "/a");
  EXPECT_EQ(c.allowAnonymous, std::optional<bool>(true));
}

TEST(ConfigFile, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"tlsPort":"8883"})", "tls config error, no cert or key file."},
      {R"({"wsTLS":true,"tlsInfo":{"certFile":"c"}})", "tls config error, no cert or key file."},
      {R"({"router":"r"})", "cluster port is null"},
      {R"({"plugins":{"Auth":"authhttp"}})", "unknown auth plugin: authhttp"},
      {R"({"port":1883})", "json: \"port\" must be a string"},
      {R"({"maxPacketSize":"1M"})", "json: \"maxPacketSize\" must be an integer"},
      {R"({"allowAnonymous":"no"})", "json: \"allowAnonymous\" must be a boolean"},
      {R"([1,2])", "config file is not a JSON object"},
  };
  for (const auto& [text, message] : cases) {
    auto r = DecodeConfig(text);
    // A text that decodes goes on to the check, so the table can mix wrong JSON types with
    // well-typed settings that contradict each other. The loop does not tell which of the two
    // steps refused.
    if (std::holds_alternative<Config>(r)) r = CheckConfig(std::get<Config>(r));
    ASSERT_TRUE(std::holds_alternative<ConfigError>(r)) << text;
    EXPECT_EQ(std::get<ConfigError>(r).message, message) << text;
  }
  // The counterpart of the first refusal: with both certificate and key the same TLS port is
  // accepted, and its host gets a default.
  auto r =
      CheckConfig(std::get<Config>(DecodeConfig(R"({"tlsPort":"8883","tlsInfo":{"certFile":"c","keyFile":"k"}})")));
  ASSERT_TRUE(std::holds_alternative<Config>(r));
  EXPECT_EQ(std::get<Config>(r).tlsHost, "0.0.0.0");
}

// A value of the row's type, as a file writes it and as the command line does.
std::pair<std::string, std::string> sampleOf(const OptionRow& row) {
  // The scratch Config exists only so that the row can hand out a pointer whose type tells what
  // kind of value it takes.
  Config scratch;
  const OptionField field = row.field(scratch);
  if (std::holds_alternative<std::string*>(field)) return {"\"x9\"", "x9"};
  if (std::holds_alternative<int*>(field)) return {"77", "77"};
  // Reached by plain and optional booleans alike, which are written the same way in both places.
  return {"true", "true"};
}

// What a row's field holds, as text.
std::string fieldText(const OptionRow& row, Config& config) {
  return std::visit(
      [](auto* field) -> std::string {
        using T = std::decay_t<decltype(*field)>;
        // The branches must be if constexpr: the lambda is instantiated for each field type, and
        // std::to_string on a string, for example, would not compile.
        if constexpr (std::is_same_v<T, std::string>) return *field;
        else if constexpr (std::is_same_v<T, int>) return std::to_string(*field);
        else if constexpr (std::is_same_v<T, bool>) return *field ? "true" : "false";
        else return field->has_value() ? (**field ? "true" : "false") : "unset";
      },
      row.field(config));
}

TEST(OptionRows, EachRowReachesItsFieldFromTheFileAndTheCommandLine) {
  std::set<std::string> flags, keys;
  for (const auto& row : OptionRows()) {
    for (const auto& flag : row.flags) EXPECT_TRUE(flags.insert(flag).second) << "flag -" << flag << " twice";
    // An insert that returns false reveals a duplicate. Keys are compared together with their
    // section, so two sections may use the same key; an empty key means the row has no place in
    // the file.
    if (*row.key) EXPECT_TRUE(keys.insert(std::string(row.section) + "/" + row.key).second) << row.key;
    EXPECT_NE(row.help[0], '\0') << row.key;
    // A row without a field has nothing to read back, so only its names and help text are checked.
    if (!row.field) continue;
    Config config;
    // A default must be acceptable to its own row; SetOption returns nullopt on success.
    if (!row.defaultValue.empty()) EXPECT_EQ(SetOption(row, config, row.defaultValue), std::nullopt) << row.key;
    const auto [json, text] = sampleOf(row);
    if (*row.key) {
      const std::string file = *row.section
                                   ? "{\"" + std::string(row.section) + "\":{\"" + row.key + "\":" + json + "}}"
                                   : "{\"" + std::string(row.key) + "\":" + json + "}";
      auto decoded = DecodeConfig(file);
      ASSERT_TRUE(std::holds_alternative<Config>(decoded)) << file;
      EXPECT_EQ(fieldText(row, std::get<Config>(decoded)), text) << file;
    }
    for (const auto& flag : row.flags) {
      // The leading cluster port lets the router's row pass the consistency check. When the row
      // under test is the cluster port itself, the later value replaces the 1.
      auto parsed = ConfigureConfig({"-cp", "1", "--" + flag + "=" + text});
      ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << flag;
      EXPECT_EQ(fieldText(row, std::get<Config>(parsed)), text) << flag;
    }
  }
}

TEST(OptionRows, UsageNamesEveryFlagAndTheReadmeTableIsTheRows) {
  for (const auto& row : OptionRows())
    for (const auto& flag : row.flags)
      EXPECT_NE(UsageText().find((flag.size() > 3 ? "--" : "-") + flag + (flag.size() > 3 ? " " : "")),
                std::string::npos)
          << flag;
  std::ifstream in(ZR56_SOURCE_DIR "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string begin = "<!-- broker options: begin -->\n", end = "<!-- broker options: end -->";
  // Both positions are where a marker starts, so the begin marker's length is skipped below. With
  // from at 100, a 31-character marker and to at 531, the table is the 400 characters from 131 on.
  // An unreadable README leaves the text empty and fails the next assertion.
  const size_t from = readme.str().find(begin), to = readme.str().find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme.str().substr(from + begin.size(), to - from - begin.size()), OptionsMarkdownTable())
      << "the README's table of broker options, as the rows make it:\n"
      << OptionsMarkdownTable();
}

TEST(Workers, AtMostOneIoThreadPerTwoProcessors) {
  // The count is the smaller of the workers asked for and half the processors, but at least one: 8
  // processors allow 4, so 1024 workers become 4 while 3 stay 3. Zero for both still gives one
  // thread.
  EXPECT_EQ(IoThreadCount(1024, 2), 1u);
  EXPECT_EQ(IoThreadCount(1024, 8), 4u);
  EXPECT_EQ(IoThreadCount(3, 8), 3u);
  EXPECT_EQ(IoThreadCount(1, 8), 1u);
  EXPECT_EQ(IoThreadCount(0, 0), 1u);
}

}  // namespace
}  // namespace broker
