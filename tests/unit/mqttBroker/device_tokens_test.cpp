// Remembered logins: tokens issued once, kept only as hashes, bounded per
// user, revocable, and written so a crash never leaves half a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/access.h"
#include "mqttBroker/vesk-zr56/broker/device_tokens.h"
#include "tests/unit/support/temp_board_root.h"

namespace broker {
namespace {

// Two DeviceTokens objects share one path in turn. The second starts with nothing but the file, so
// what it matches proves what was written.
TEST(DeviceTokens, IssuedTokenLogsInOnlyItsUserUntilRevoked) {
  testsupport::TempBoardRoot dir;
  DeviceTokens tokens(dir.Path("/tokens"));
  std::string error;
  ASSERT_TRUE(tokens.Load(error)) << "a missing file holds no tokens: " << error;
  auto alice = tokens.Issue("alice");
  auto bob = tokens.Issue("bob");
  ASSERT_TRUE(alice && bob);
  EXPECT_GE(alice->size(), 64u) << "256 bits at least";
  EXPECT_NE(*alice, *bob);

  EXPECT_TRUE(tokens.Matches("alice", *alice));
  EXPECT_FALSE(tokens.Matches("bob", *alice)) << "another user's token";
  EXPECT_FALSE(tokens.Matches("alice", alice->substr(1)));
  EXPECT_FALSE(tokens.Matches("alice", ""));

  // Revoke reports whether it removed something. A refused attempt must leave the token working,
  // and a repeated one finds nothing left.
  EXPECT_FALSE(tokens.Revoke("bob", *alice)) << "only its own user revokes a token";
  EXPECT_TRUE(tokens.Matches("alice", *alice));
  EXPECT_TRUE(tokens.Revoke("alice", *alice));
  EXPECT_FALSE(tokens.Matches("alice", *alice));
  EXPECT_FALSE(tokens.Revoke("alice", *alice));

  // What the file keeps survives a restart; the revoked token stays revoked.
  DeviceTokens reloaded(dir.Path("/tokens"));
  ASSERT_TRUE(reloaded.Load(error)) << error;
  EXPECT_TRUE(reloaded.Matches("bob", *bob));
  EXPECT_FALSE(reloaded.Matches("alice", *alice));
}

TEST(DeviceTokens, FileHoldsOnlyHashesPrivately) {
  testsupport::TempBoardRoot dir;
  DeviceTokens tokens(dir.Path("/tokens"));
  auto token = tokens.Issue("alice");
  ASSERT_TRUE(token);
  // Searches the raw file, since a token stored in the clear beside its hash would still pass
  // every login check.
  const std::string text = dir.Read("/tokens");
  EXPECT_NE(text.find("alice:"), std::string::npos);
  EXPECT_EQ(text.find(*token), std::string::npos) << text;
  struct stat st{};
  ASSERT_EQ(::stat(dir.Path("/tokens").c_str(), &st), 0);
  // The mask strips the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(dir.Exists("/tokens.new")) << "the temporary file is renamed into place";
}

TEST(DeviceTokens, OldestOfAUserGoesPastTheBound) {
  testsupport::TempBoardRoot dir;
  DeviceTokens tokens(dir.Path("/tokens"));
  auto bob = tokens.Issue("bob");
  std::vector<std::string> alice;
  // The loop runs to kPerUser inclusive, issuing one token more than the bound, so exactly the
  // first must go. Bob's token is older than all of them and stays, which shows that age is
  // compared within one user.
  for (size_t i = 0; i <= DeviceTokens::kPerUser; ++i) alice.push_back(tokens.Issue("alice").value());
  EXPECT_FALSE(tokens.Matches("alice", alice.front()));
  for (size_t i = 1; i < alice.size(); ++i) EXPECT_TRUE(tokens.Matches("alice", alice[i])) << i;
  EXPECT_TRUE(tokens.Matches("bob", *bob)) << "another user's tokens are not dropped";
}

TEST(DeviceTokens, NothingIssuedWhenTheFileCannotBeWritten) {
  testsupport::TempBoardRoot dir;
  DeviceTokens tokens(dir.Path("/missing/tokens"));
  // The directory does not exist and is not created. No token is returned, as one that was never
  // written would stop working at the next restart.
  EXPECT_FALSE(tokens.Issue("alice"));
  EXPECT_FALSE(dir.Exists("/missing"));
}

TEST(DeviceTokens, BadLinesAreSkippedGoodOnesKept) {
  testsupport::TempBoardRoot dir;
  DeviceTokens first(dir.Path("/tokens"));
  auto token = first.Issue("alice");
  ASSERT_TRUE(token);
  // The added lines have a hash that is not hex, missing fields, an empty user and a last field
  // that is not a number. Load still succeeds: one damaged line must not lock out the other users.
  dir.Write("/tokens", dir.Read("/tokens") + "bob:nothex:1\nbob\n:ab:1\ncarol:" + std::string(64, 'a') + ":x\n");
  DeviceTokens reloaded(dir.Path("/tokens"));
  std::string error;
  ASSERT_TRUE(reloaded.Load(error)) << error;
  EXPECT_TRUE(reloaded.Matches("alice", *token));
}

TEST(TokenReplies, FiltersThatReachAnotherClientsReplyAreFound) {
  const struct {
    const char* filter;
    bool snoops;
  } cases[] = {
      {"#", true},
      {"/#", true},
      {"/dm/#", true},
      {"/dm/+/#", true},
      {"/dm/+/deviceTokenResponse/+", true},
      {"/dm/other/deviceTokenResponse/t1", true},
      {"+/+/+/+/+", true},
      {"/dm/me/#", false},
      {"/dm/me/deviceTokenResponse/+", false},
      {"/dm/+/dataChange/+/+/+", false},
      {"/dm/+/deviceTokenResponse/+/+", false},
      {"/client/+/deviceToken/", false},
      {"$SYS/#", false},
  };
  // Filters are compared level by level, and the leading slash makes an empty first level. The
  // reply topic /dm/other/deviceTokenResponse/t1 thus has five levels: "+/+/+/+/+" reaches it,
  // while a filter with a sixth level does not.
  for (const auto& c : cases) EXPECT_EQ(SnoopsTokenReplies(c.filter, "me"), c.snoops) << c.filter;
  // The third argument is the user name, which counts as the client's own beside its client id.
  EXPECT_FALSE(SnoopsTokenReplies("/dm/alice/#", "alice-phone", "alice")) << "the user's own name";
  EXPECT_TRUE(SnoopsTokenReplies("/dm/bob/#", "alice-phone", "alice"));
}

}  // namespace
}  // namespace broker
