// The rights file: its grammar, what each pattern matches, deny over allow,
// and the lines that must stop the start.
#include <gtest/gtest.h>

#include "msg/key_rights.h"
#include "msg/rights_file.h"

namespace msg {
namespace {

// A refused text is reported with the parser's own message, and the helper still returns an empty
// RightsFile, so the calling test goes on to its own checks.
RightsFile parse(std::string_view text) {
  std::string error;
  auto file = RightsFile::Parse(text, error);
  EXPECT_TRUE(file) << error;
  return file ? *file : RightsFile{};
}

// In these patterns "+" stands for zero or more characters inside one segment: "sendBus3+" takes
// "sendBus3" with nothing left over as well as "sendBus3Gain". A closing "/#" takes the key before
// it and whatever lies below it, but only at a slash, so "/_bus3/#" takes "/_bus3" and not
// "/_bus31/_output/fader".
TEST(RightsFile, PatternsMatchKeys) {
  const struct {
    const char* pattern;
    const char* key;
    bool matches;
  } cases[] = {
      {"/_ch+/_send/sendBus3+", "/_ch12/_send/sendBus3Gain", true},
      {"/_ch+/_send/sendBus3+", "/_ch1/_send/sendBus3", true},
      {"/_ch+/_send/sendBus3+", "/_ch1/_send/sendBus3Pre", true},
      {"/_ch+/_send/sendBus3+", "/_ch1/_send/sendBus4Gain", false},
      {"/_ch+/_send/sendBus3+", "/_st1/_send/sendBus3Gain", false},
      {"/_ch+", "/_ch1/_output/fader", false},  // "+" never crosses a "/"
      {"/_ch+/+/fader", "/_ch1/_output/fader", true},
      {"/_bus3/#", "/_bus3/_output/fader", true},
      {"/_bus3/#", "/_bus3", true},
      {"/_bus3/#", "/_bus31/_output/fader", false},
      {"#", "/_main/_output/mute", true},
      {"/_main/_output/fader", "/_main/_output/fader", true},
      {"/_main/_output/fader", "/_main/_output/faderX", false},
      {"/_main/_output/fader", "/_main/_output/fade", false},
      {"/_a+b+c/x", "/_aXbYc/x", true},
      {"/_a+b+c/x", "/_aXbY/x", false},
  };
  for (const auto& c : cases) {
    KeyPattern p;
    std::string error;
    // No row holds a "%", so matching is checked here apart from variables. A pattern that does
    // not compile ends the test, as there would be nothing to match with.
    ASSERT_TRUE(KeyPattern::Compile(c.pattern, {}, nullptr, p, error)) << c.pattern << ": " << error;
    EXPECT_EQ(p.Matches(c.key), c.matches) << c.pattern << " " << c.key;
  }
}

// Anna's bus is 3, so "sendBus%bus+" becomes "sendBus3+": she may write sendBus3Gain and only read
// sendBus2Gain. On channel 16 both her "read #" and her write pattern match, yet the deny takes
// both rights away. The name "%weird+" holds both special characters, to show that "%u" puts a
// login in as plain text.
TEST(RightsFile, MusicianDenyAndVariables) {
  auto file = parse(R"(# the band
user engineer
key readwrite #
command allow #

user anna
set bus 3
key read #
key write /_ch+/_send/sendBus%bus+
key write /_bus%bus/_output/fader
key deny /_ch16/#
command allow /_scene/+/load
command deny /_scene/_default/+

user %weird+
key readwrite /_user/%u
)");
  const struct {
    RightsUser user;
    const char* key;
    bool read, write;
  } keys[] = {
      {"engineer", "/_main/_output/fader", true, true},
      {"anna", "/_ch2/_send/sendBus3Gain", true, true},
      {"anna", "/_ch2/_send/sendBus2Gain", true, false},
      {"anna", "/_bus3/_output/fader", true, true},
      {"anna", "/_bus3/_output/mute", true, false},
      {"anna", "/_main/_output/fader", true, false},
      {"anna", "/_ch16/_send/sendBus3Gain", false, false},  // deny wins over both
      {"bob", "/_main/_output/fader", false, false},        // no section: nothing
      {std::nullopt, "/_main/_output/fader", false, false},
      {"%weird+", "/_user/%weird+", true, true},  // a name is taken literally
      {"%weird+", "/_user/%weirdX", false, false},
  };
  for (const auto& c : keys) {
    const auto& rules = file.For(c.user);
    EXPECT_EQ(rules.MayRead(c.key), c.read) << c.user.value_or("-") << " " << c.key;
    EXPECT_EQ(rules.MayWrite(c.key), c.write) << c.user.value_or("-") << " " << c.key;
  }
  // Commands are judged by their own lines, not by the key lines. For Anna "/_scene/+/load" admits
  // the _lib scene, the deny on _default beats that same pattern, and the player command matches
  // no line and is refused.
  EXPECT_TRUE(file.For("engineer").MayRun("/_scene/_default/load"));
  EXPECT_TRUE(file.For("anna").MayRun("/_scene/_lib/load"));
  EXPECT_FALSE(file.For("anna").MayRun("/_scene/_default/load"));
  EXPECT_FALSE(file.For("anna").MayRun("/_player/_default/play"));
}

TEST(RightsFile, AnonymousSectionComesFirst) {
  // Lines before the first "user" line are the rules for a connection without a login. If the
  // missing login were put in as empty text, "/_x/%u" would become "/_x/" and the write asked for
  // below would pass.
  auto file = parse("key read /_main/#\nkey write /_x/%u\nuser u\nkey readwrite #\n");
  EXPECT_TRUE(file.For(std::nullopt).MayRead("/_main/_output/fader"));
  EXPECT_FALSE(file.For(std::nullopt).MayWrite("/_main/_output/fader"));
  EXPECT_FALSE(file.For(std::nullopt).MayWrite("/_x/"));  // "%u" without a login matches nothing
  EXPECT_TRUE(file.For("u").MayWrite("/_main/_output/fader"));
}

// A single bad line refuses the whole text, and the error must name that line, or the variable
// that was not set. "set u x" is refused although it is well formed, "%u" being the login. "#" is
// accepted only as a whole last segment, so "/_ch#" and "/_ch/#/x" both fail.
TEST(RightsFile, LinesNotUnderstoodStopTheStart) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"user a\nkey denied /_main/#\n", "line 2"},
      {"user a\nkey read\n", "line 2"},
      {"user a\nkey read /a /b\n", "line 2"},
      {"user a\ncommand grant #\n", "line 2"},
      {"topic read #\n", "line 1"},
      {"user\n", "line 1"},
      {"user a\nset bus\n", "line 2"},
      {"user a\nset u x\n", "line 2"},
      {"user a\nkey read /_bus%bus/#\n", "%bus"},  // an unset variable would turn a deny into nothing
      {"user a\nkey deny /_ch#\n", "line 2"},
      {"user a\nkey deny /_ch/#/x\n", "line 2"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(RightsFile::Parse(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(KeyRights, InstalledRulesAnswerAndCacheAndOffAllowsAll) {
  // The installed rules are shared by the whole process, so the test first puts them in a known
  // state: with none installed, even a login that no file names may write.
  InstallRights(std::nullopt);
  EXPECT_TRUE(MayUserWriteKey("guest", "/_main/_output/fader"));
  // The same write by guest was allowed just above. It must now be refused, so an answer from
  // before the installation may not live on.
  InstallRights(parse("user guest\nkey read #\nuser eng\nkey readwrite #\ncommand allow #\n"));
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
    EXPECT_TRUE(MayUserReadKey("guest", "/_main/_output/fader"));
    EXPECT_FALSE(MayUserWriteKey("guest", "/_main/_output/fader"));
    EXPECT_FALSE(MayUserRunCommand("guest", "/_scene/_default/load"));
    EXPECT_TRUE(MayUserWriteKey("eng", "/_main/_output/fader"));
    EXPECT_TRUE(MayUserRunCommand("eng", "/_scene/_default/load"));
  }
  // Taking the rules out must also drop the refusal given twice above for this very command. It
  // leaves the process without rules for the tests that run after this one.
  InstallRights(std::nullopt);
  EXPECT_TRUE(MayUserRunCommand("guest", "/_scene/_default/load"));
}

}  // namespace
}  // namespace msg
