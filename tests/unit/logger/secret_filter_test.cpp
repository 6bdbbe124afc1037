/*
 * Checks that passwords and device tokens are masked before text reaches a log. RememberSecret and
 * NoteSecret add values to a shared list, MaskSecrets replaces those values wherever they occur in
 * a text, and ForLog decides by the key or topic whether to hide a whole value. The list outlives
 * a single test, so the fixture empties it around each one.
 */
#include "logger/secret_filter.h"

#include <gtest/gtest.h>

namespace {

class SecretFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { logger::ForgetSecrets(); }
  void TearDown() override { logger::ForgetSecrets(); }
};

// If the shorter value were replaced first, "longer******" would be left of the longer one.
// Adjacent occurrences are masked one by one, hence twelve asterisks for the doubled value.
TEST_F(SecretFilterTest, MasksEveryOccurrenceOfEveryRememberedValue) {
  logger::RememberSecret("passwd01");
  logger::RememberSecret("longerpasswd01");  // contains the other: masked whole
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"Para":"apPwd","Value":"passwd01"})", R"({"Para":"apPwd","Value":"******"})"},
      {"a longerpasswd01 b passwd01 c passwd01", "a ****** b ****** c ******"},
      {"nothing secret", "nothing secret"},
      {"passwd01passwd01", "************"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::MaskSecrets(c.in), c.out) << c.in;
}

// Both the full client topic and the bare store key count as the password key, while the value
// noted under apSsid stays readable.
TEST_F(SecretFilterTest, NotesOnlyValuesOfThePasswordKey) {
  logger::NoteSecret("/client/app1/command/_system/_default/apPwd", "fromTopic");
  logger::NoteSecret("/_system/_default/apPwd", "fromKey1");
  logger::NoteSecret("/_system/_default/apSsid", "notSecret");
  logger::NoteSecret("/_system/_default/apPwd", "");  // an empty value would mask nothing useful
  EXPECT_EQ(logger::MaskSecrets("fromTopic fromKey1 notSecret"), "****** ****** notSecret");
  // The key alone decides here, since "x" was never remembered.
  EXPECT_EQ(logger::ForLog("/_system/_default/apPwd", "x"), "******");
  EXPECT_EQ(logger::ForLog("/_ch1/_input/mute", "1"), "1");
}

// The topic alone hides the whole payload; "abc" was never remembered.
TEST_F(SecretFilterTest, DeviceTokenRequestsAndAnswersAreNeverShown) {
  EXPECT_EQ(logger::ForLog("/client/app1/deviceToken/", R"({"Revoke":"abc"})"), "******");
  EXPECT_EQ(logger::ForLog("/dm/app1/deviceTokenResponse/t1", R"({"Token":"abc"})"), "******");
}

// Only lengths a passphrase can have: a one-letter value would blank out
// every "a" of every line.
TEST_F(SecretFilterTest, MasksOnlyValuesOfPassphraseLength) {
  // The rows sit on both sides of each limit: 7 characters are not masked, 8 are; 63 are, 64 are
  // not.
  struct Case {
    std::string value;
    bool masked;
  } cases[] = {
      {"a", false}, {"1234567", false}, {"12345678", true}, {std::string(63, 'k'), true}, {std::string(64, 'q'), false},
  };
  for (const auto& c : cases) {
    logger::ForgetSecrets();
    logger::RememberSecret(c.value);
    const std::string line = "value " + c.value + " in a line";
    EXPECT_EQ(logger::MaskSecrets(line), c.masked ? "value ****** in a line" : line) << c.value.size();
  }
  // The key's own value is masked whatever its length.
  EXPECT_EQ(logger::ForLog("/_system/_default/apPwd", "a"), "******");
}

TEST_F(SecretFilterTest, OldPasswordsStayMaskedUpToABound) {
  // Remembers secret-100 to secret-119. The newest and the eighth newest (112) must still be
  // masked, while the oldest has been dropped to make room.
  for (int i = 0; i < 20; ++i) logger::RememberSecret("secret-" + std::to_string(100 + i));
  EXPECT_EQ(logger::MaskSecrets("secret-119 secret-112"), "****** ******");
  EXPECT_EQ(logger::MaskSecrets("secret-100"), "secret-100");  // forgotten long ago
}

}  // namespace
