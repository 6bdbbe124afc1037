#include "logger/secret_filter.h"

#include <gtest/gtest.h>

namespace {

class SecretFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { logger::ForgetSecrets(); }
  void TearDown() override { logger::ForgetSecrets(); }
};

TEST_F(SecretFilterTest, MasksEveryOccurrenceOfEveryRememberedValue) {
  logger::RememberSecret("pw1");
  logger::RememberSecret("longerpw1");  // contains the other: masked whole
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"Para":"apPwd","Value":"pw1"})", R"({"Para":"apPwd","Value":"******"})"},
      {"a longerpw1 b pw1 c pw1", "a ****** b ****** c ******"},
      {"nothing secret", "nothing secret"},
      {"pw1pw1", "************"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::MaskSecrets(c.in), c.out) << c.in;
}

TEST_F(SecretFilterTest, NotesOnlyValuesOfThePasswordKey) {
  logger::NoteSecret("/client/app1/command/_system/_default/apPwd", "fromTopic");
  logger::NoteSecret("/_system/_default/apPwd", "fromKey");
  logger::NoteSecret("/_system/_default/apSsid", "notSecret");
  logger::NoteSecret("/_system/_default/apPwd", "");  // an empty value would mask nothing useful
  EXPECT_EQ(logger::MaskSecrets("fromTopic fromKey notSecret"), "****** ****** notSecret");
  EXPECT_EQ(logger::ForLog("/_system/_default/apPwd", "x"), "******");
  EXPECT_EQ(logger::ForLog("/_ch1/_input/mute", "1"), "1");
}

TEST_F(SecretFilterTest, OldPasswordsStayMaskedUpToABound) {
  for (int i = 0; i < 20; ++i) logger::RememberSecret("secret-" + std::to_string(100 + i));
  EXPECT_EQ(logger::MaskSecrets("secret-119 secret-112"), "****** ******");
  EXPECT_EQ(logger::MaskSecrets("secret-100"), "secret-100");  // forgotten long ago
}

}  // namespace
