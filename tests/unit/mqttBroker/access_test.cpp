// Logins and topic rights: the password file, the ACL file and the checks
// made of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/acl.h"
#include "mqttBroker/vesk-zr56/broker/password_file.h"

namespace broker {
namespace {

// Written by Debian's mosquitto_passwd: alice's password is "secret pass", bob's "xyz".
constexpr const char* kPasswords =
    "alice:$7$101$yknLnG4gquwoXWE7$"
    "ML6oBkeP1SaSTPYI6r0XaQ3L1qPNQ1HVACpQ0S4xyfRbtHKVDxksztm798Pf6Rpwz6yrbaHDjIq5gJJhSa3vHw==\n"
    "bob:$7$101$zBdRA9ImRlqzh3wJ$+RD2ReicOcj32yg5RkNqtaS60k5VP2XewcWMpMf1rkYV+COsn5updx44F6xTFd11uW/"
    "Xj2GK0qtrSQdHmPBccA==\r\n"
    "# a comment\n"
    "carol:plain-text-password\n"
    "dave:$7$0$yknLnG4gquwoXWE7$ML6o\n"
    "erin:$7$101$not base64!$ML6o\n"
    ":$7$101$yknLnG4gquwoXWE7$ML6o\n";

TEST(PasswordFile, HashesOfThePasswordToolAndNothingElse) {
  // Two lines survive. Bob's ends in CR LF, and his login below shows that the CR does not spoil
  // the hash. Dropped are the comment, a plain text password, an iteration count of 0, a salt that
  // is not base64 and an entry without a user name.
  auto file = PasswordFile::Parse(kPasswords);
  EXPECT_EQ(file.size(), 2u) << "lines that are not salted PBKDF2 entries are skipped";
  const struct {
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {
      {"alice", "secret pass", true},          {"bob", "xyz", true},     {"alice", "xyz", false},
      {"alice", "secret pas", false},          {"alice", "", false},     {"bob", "xyz ", false},
      {"carol", "plain-text-password", false}, {"nobody", "xyz", false}, {"", "", false},
  };
  // Carol's own text is refused because her line was never loaded; a plain text entry is no
  // fallback. The near misses, one character short or one space more, show that the whole password
  // counts.
  for (const auto& c : cases) EXPECT_EQ(file.Verify(c.user, c.password), c.ok) << c.user << " / " << c.password;
}

TEST(AclFile, RefusesWhatItDoesNotUnderstand) {
  const std::pair<const char*, const char*> cases[] = {
      {"topic read a/#\nfrobnicate x\n", "acl file line 2: unknown keyword frobnicate"},
      {"user\n", "acl file line 1: user without a name"},
      {"topic deny a/#/b\n", "acl file line 1: not a topic filter: a/#/b"},
      {"topic read\n", "acl file line 1: no topic filter after read"},
      {"pattern\n", "acl file line 1: not a topic filter: "},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(Acl::Parse(text, error)) << text;
    EXPECT_EQ(error, message);
  }
}

// Covers means that outer matches whatever inner matches; overlap means that some topic may match
// both. So a/+ does not cover a/#, which also takes a/b/c, but they meet at a/b. /dm/tablet/# and
// /dm/+/x meet at /dm/tablet/x. For a leading wildcard against $SYS the table wants the stricter
// answer each time: not covered, yet overlapping.
TEST(AclFile, FilterRelations) {
  const struct {
    const char *outer, *inner;
    bool covers, overlap;
  } cases[] = {
      {"a/#", "a/b/c", true, true},
      {"a/#", "a", true, true},
      {"a/+", "a/b", true, true},
      {"a/+", "a/+", true, true},
      {"a/+", "a/#", false, true},
      {"a/b", "a/+", false, true},
      {"a/b", "a/c", false, false},
      {"a/+/c", "a/b/d", false, false},
      {"#", "$SYS/x", false, true},
      {"+/x", "$SYS/x", false, true},
      {"a", "a/b", false, false},
      {"a/b", "a", false, false},
      {"/dm/tablet/#", "/dm/+/x", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterCovers(c.outer, c.inner), c.covers) << c.outer << " covers " << c.inner;
    EXPECT_EQ(FiltersOverlap(c.outer, c.inner), c.overlap) << c.outer << " overlaps " << c.inner;
    // Overlap has no direction, so the swapped call must agree; covers has one and is not swapped.
    EXPECT_EQ(FiltersOverlap(c.inner, c.outer), c.overlap) << c.inner << " overlaps " << c.outer;
  }
}

// Lines before the first user belong to anonymous clients, and a topic without an access word
// grants both directions. Patterns hold for all clients, with %c replaced by the client ID and %u
// by the user name.
constexpr const char* kAcl = R"(# anonymous clients
topic read public/#

user tablet
topic write /client/tablet/#
topic read /dm/tablet/#
topic readwrite shared/#
topic deny shared/secret

user phone
topic /client/phone/#

pattern read status/%c
pattern write log/%u/#
pattern deny private/%c/#
)";

TEST(AclFile, RightsPerClient) {
  std::string error;
  auto acl = Acl::Parse(kAcl, error);
  ASSERT_TRUE(acl) << error;
  const std::string tablet = "tablet", phone = "phone", odd = "x/#";
  // A null user is an anonymous client. The publish column is compared only in rows whose topic
  // has no wildcard. Subscribing to shared/# fails although readwrite covers it, because it
  // overlaps the denied shared/secret; shared/a alone passes.
  const struct {
    const char* clientId;
    const std::string* user;
    const char* topic;
    bool publish, subscribe;
  } cases[] = {
      {"t1", &tablet, "/client/tablet/dataChange/_ch1/_output/fader", true, false},
      {"t1", &tablet, "/dm/tablet/dataChange/_ch1/_output/fader", false, true},
      {"t1", &tablet, "/dm/tablet/#", false, true},
      {"t1", &tablet, "/dm/+/dataChange", false, false},
      {"t1", &tablet, "/client/phone/command/_system/_scene/load", false, false},
      {"t1", &tablet, "shared/a", true, true},
      {"t1", &tablet, "shared/secret", false, false},
      {"t1", &tablet, "shared/#", true, false},   // would match the denied topic
      {"t1", &tablet, "public/x", false, false},  // the anonymous section is not a user's
      {"t1", &tablet, "status/t1", false, true},
      {"t1", &tablet, "status/t2", false, false},
      {"t1", &tablet, "log/tablet/x", true, false},
      {"t1", &tablet, "log/phone/x", false, false},
      {"t1", &tablet, "$SYS/broker/connection/clients/dm", false, true},
      {"p1", &phone, "/client/phone/x", true, true},
      {"p1", &phone, "/client/tablet/x", false, false},
      {"a1", nullptr, "public/x", false, true},
      {"a1", nullptr, "log/a1/x", false, false},  // %u of an anonymous client fills nothing in
      {"a1", nullptr, "status/a1", false, true},
      {"x/#", nullptr, "status/x/#", false, false},  // an ID that would add levels fills nothing in
      {"x/#", nullptr, "public/x", false, false},    // and a deny it cannot fill in refuses everything
      {"x/#", &odd, "log/x/#/y", false, false},
      {"s1", &tablet, "private/s1/x", false, false},
  };
  for (const auto& c : cases) {
    // Fresh rights for each row, so an answer kept from one row cannot help the next.
    ClientRights rights(acl->RulesFor(c.clientId, c.user));
    std::string who = std::string(c.clientId) + "/" + (c.user ? *c.user : "-") + " " + c.topic;
    // MQTT does not allow wildcards in the topic of a publication, so such rows test subscribing
    // only.
    if (std::string(c.topic).find_first_of("+#") == std::string::npos) {
      EXPECT_EQ(rights.MayPublish(c.topic), c.publish) << who;
      EXPECT_EQ(rights.MayPublish(c.topic), c.publish) << who << " (decided before)";
    }
    EXPECT_EQ(rights.MaySubscribe(c.topic), c.subscribe) << who;
  }
}

// A name without a section gets neither another user's topics nor the anonymous ones, so public/#
// is refused. What remains comes from the patterns: log/stranger/a through %u and status/z1
// through %c.
TEST(AclFile, UnknownUserHasOnlyThePatterns) {
  std::string error;
  auto acl = Acl::Parse(kAcl, error);
  ASSERT_TRUE(acl);
  const std::string stranger = "stranger";
  ClientRights rights(acl->RulesFor("z1", &stranger));
  EXPECT_TRUE(rights.MayPublish("log/stranger/a"));
  EXPECT_FALSE(rights.MayPublish("/client/z1/x"));
  EXPECT_TRUE(rights.MaySubscribe("status/z1"));
  EXPECT_FALSE(rights.MaySubscribe("public/#"));
}

}  // namespace
}  // namespace broker
