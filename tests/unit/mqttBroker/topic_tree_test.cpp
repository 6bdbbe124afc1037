/*
 * Checks the broker's topic rules, its subscription tree and retained message store, and the
 * parsing of shared filters. One table of filter and topic pairs drives both the plain matcher and
 * the tree, so the two cannot drift apart unnoticed. Tree matches go into a caller's Matches,
 * which keeps plain and shared subscribers apart. The last tests run the tree, the store and the
 * access rules over topics of 32000 levels on a small stack; their results leave through captured
 * variables and are checked after the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/acl.h"
#include "mqttBroker/vesk-zr56/broker/retain.h"
#include "mqttBroker/vesk-zr56/broker/session.h"
#include "mqttBroker/vesk-zr56/broker/shared_filter.h"
#include "mqttBroker/vesk-zr56/broker/subs.h"
#include "mqttBroker/vesk-zr56/broker/topic.h"
#include "tests/unit/support/small_stack.h"

namespace broker {
namespace {

TEST(Topic, Utf8) {
  EXPECT_TRUE(ValidUtf8("plain/ascii"));
  EXPECT_TRUE(ValidUtf8("caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x8E\x9A"));
  // Covers sequences cut short, a wrong continuation byte, an overlong form, a surrogate, a value
  // past the last code point and a byte that UTF-8 does not use.
  const char* bad[] = {"\xC3", "\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE2\x82"};
  for (const char* b : bad) EXPECT_FALSE(ValidUtf8(b)) << b;
  // The length is given because a plain C string would end at the NUL and pass as "a". NUL is
  // well-formed UTF-8, yet it is refused here.
  EXPECT_FALSE(ValidUtf8(std::string_view("a\0b", 3)));
}

TEST(Topic, NamesAndFilters) {
  for (const char* t : {"a", "a/b", "/", "a//b", "$SYS/x", " "}) EXPECT_TRUE(ValidTopicName(t)) << t;
  for (const char* t : {"", "a/+", "#", "a/b#"}) EXPECT_FALSE(ValidTopicName(t)) << t;
  for (const char* f : {"#", "+", "a/#", "+/+", "a/+/b", "/#", "a//+", "$SYS/#"}) EXPECT_TRUE(ValidTopicFilter(f)) << f;
  // A wildcard must fill its whole level, and # must also be the last level, so "a#" and "a/#/b"
  // both fail.
  for (const char* f : {"", "a/#/b", "a#", "a/b+", "+a", "##"}) EXPECT_FALSE(ValidTopicFilter(f)) << f;
}

struct MatchCase {
  const char* filter;
  const char* topic;
  bool matches;
};

// The less obvious rules: "a/#" also takes its parent "a"; + takes an empty level, so "a/+"
// matches "a/" but not "a"; a wildcard in the first level does not match a topic that starts with
// $. A $ further down is ordinary, so "+/$x" matches "a/$x".
const MatchCase kMatches[] = {
    {"a/b", "a/b", true},   {"a/b", "a/c", false},    {"a/+", "a/b", true},       {"a/+", "a/b/c", false},
    {"a/+", "a", false},    {"a/+", "a/", true},      {"a/#", "a", true},         {"a/#", "a/b/c", true},
    {"a/#", "b", false},    {"#", "a/b", true},       {"#", "/a", true},          {"+/+", "/a", true},
    {"+", "/a", false},     {"+/b/#", "x/b", true},   {"a//b", "a//b", true},     {"a/+/b", "a//b", true},
    {"#", "$SYS/x", false}, {"+/x", "$SYS/x", false}, {"$SYS/#", "$SYS/x", true}, {"$SYS/+", "$SYS/x", true},
    {"a/$x", "a/$x", true}, {"+/$x", "a/$x", true},   {"a/b/c", "a/b", false},    {"a/b", "a/b/c", false},
};

TEST(Topic, Matching) {
  for (const auto& c : kMatches) EXPECT_EQ(TopicMatches(c.filter, c.topic), c.matches) << c.filter << " " << c.topic;
}

// The tree must agree with the plain matcher on every case.
TEST(SubscriptionTree, AgreesWithTheMatcher) {
  // Each row gets its own tree holding one filter, so the match count can only be 1 or 0.
  for (const auto& c : kMatches) {
    SubscriptionTree tree;
    auto s = std::make_shared<Session>("s", true);
    tree.Add(c.filter, {s, 1, false, ""});
    Matches m;
    tree.Match(c.topic, m);
    EXPECT_EQ(m.plain.size(), c.matches ? 1u : 0u) << c.filter << " " << c.topic;
  }
}

TEST(SubscriptionTree, OneEntryPerSessionAtItsHighestQos) {
  SubscriptionTree tree;
  auto a = std::make_shared<Session>("a", true), b = std::make_shared<Session>("b", true);
  // Three filters of session a match x/y at QoS 0, 2 and 1; they must merge into one entry with
  // QoS 2, whatever the order of adding.
  tree.Add("x/#", {a, 0, false, ""});
  tree.Add("x/+", {a, 2, false, ""});
  tree.Add("x/y", {a, 1, false, ""});
  tree.Add("x/y", {b, 1, false, ""});
  tree.Add("x/y", {b, 0, false, ""});  // replaces b's QoS 1
  // The tree does not strip the share prefix. Given whole, this is a filter of the four levels
  // $share, g, x and y, and so it does not match x/y.
  tree.Add("$share/g/x/y", {b, 1, true, "g"});
  // Being shared and the group name are part of an entry's identity: this neither replaces a's
  // plain x/y nor is replaced by the one in group h.
  tree.Add("x/y", {a, 1, true, "g"});
  tree.Add("x/y", {a, 1, true, "h"});
  Matches m;
  tree.Match("x/y", m);
  ASSERT_EQ(m.plain.size(), 2u);
  for (const auto& s : m.plain) EXPECT_EQ(s.qos, s.session == a ? 2 : 0);
  EXPECT_EQ(m.shared.size(), 2u) << "a in groups g and h; b's shared filter was another topic";
  // Eight calls to Add leave seven entries, since b's second x/y took the place of its first.
  EXPECT_EQ(tree.Size(), 7u);
}

TEST(SubscriptionTree, RemovePrunesAndKeepsOthers) {
  SubscriptionTree tree;
  auto a = std::make_shared<Session>("a", true), b = std::make_shared<Session>("b", true);
  tree.Add("x/y/z", {a, 0, false, ""});
  tree.Add("x/y/z", {b, 0, false, ""});
  tree.Add("x/y/z", {a, 0, true, "g"});
  // Removal needs filter, session, shared flag and group to agree, so a's entry in group g
  // outlives its plain one.
  tree.Remove("x/y/z", a.get(), false, "");
  tree.Remove("x/y/q", a.get(), false, "");  // not there: nothing happens
  Matches m;
  tree.Match("x/y/z", m);
  ASSERT_EQ(m.plain.size(), 1u);
  EXPECT_EQ(m.plain[0].session, b);
  EXPECT_EQ(m.shared.size(), 1u);
  tree.Remove("x/y/z", b.get(), false, "");
  tree.Remove("x/y/z", a.get(), true, "g");
  EXPECT_EQ(tree.Size(), 0u);
  // m still holds the results of the earlier match; it must come back empty, so Match may not
  // merely append.
  tree.Match("x/y/z", m);
  EXPECT_TRUE(m.plain.empty() && m.shared.empty());
}

TEST(SharedFilter, Pattern) {
  auto s = ParseSharedFilter("$share/group_1-x/a/+/#");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->groupName, "group_1-x");
  EXPECT_EQ(s->filter, "a/+/#");
  // In order: no group, no filter, an empty group, a space and a dot in the group name, and a line
  // break in the filter.
  for (const char* bad : {"$share/", "$share/g", "$share//a", "$share/g g/a", "$share/g.x/a", "$share/g/a\nb"})
    EXPECT_FALSE(ParseSharedFilter(bad)) << bad;
  EXPECT_FALSE(ParseSharedFilter("a/$share/g/b"));
  // The prefix check accepts text that the parser refuses for want of a filter, so a malformed
  // shared filter can be told from a plain one.
  EXPECT_TRUE(IsSharedPrefix("$share/g"));
}

MessagePtr msg(const std::string& topic, const std::string& payload) {
  return std::make_shared<Message>(Message{topic, payload, 1, true});
}

// Sorted so that the tests do not depend on the order in which the store walks its topics.
std::vector<std::string> retainedTopics(const RetainStore& store, const std::string& filter) {
  std::vector<std::string> topics;
  for (const auto& m : store.Match(filter)) topics.push_back(m->topic);
  std::sort(topics.begin(), topics.end());
  return topics;
}

TEST(RetainStore, SetReplaceClearAndMatch) {
  RetainStore store;
  for (const char* t : {"a", "a/b", "a/b/c", "a//c", "$SYS/up", "b"}) store.Set(msg(t, "1"));
  store.Set(msg("a/b", "2"));
  EXPECT_EQ(store.Size(), 6u);
  auto ab = store.Match("a/b");
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_EQ(ab[0]->payload, "2");
  using V = std::vector<std::string>;
  // Expected lists are in byte order, where / comes before letters: "a//c" stands ahead of "a/b".
  EXPECT_EQ(retainedTopics(store, "a/#"), (V{"a", "a//c", "a/b", "a/b/c"}));
  EXPECT_EQ(retainedTopics(store, "a/+/c"), (V{"a//c", "a/b/c"}));
  EXPECT_EQ(retainedTopics(store, "#"), (V{"a", "a//c", "a/b", "a/b/c", "b"}));
  EXPECT_EQ(retainedTopics(store, "+"), (V{"a", "b"}));
  EXPECT_EQ(retainedTopics(store, "$SYS/#"), (V{"$SYS/up"}));
  // An empty payload deletes the retained message. For a topic that holds none it must not create
  // an entry, so the size goes from 6 to 5.
  store.Set(msg("a/b", ""));
  store.Set(msg("nothing/here", ""));
  EXPECT_EQ(store.Size(), 5u);
  EXPECT_EQ(retainedTopics(store, "a/#"), (V{"a", "a//c", "a/b/c"}));
}

// n levels: "a/a/.../a", then the given last level.
std::string deep(size_t n, const std::string& last = "a") {
  std::string t;
  for (size_t i = 1; i < n; ++i) t += "a/";
  return t + last;
}

TEST(Topic, LevelLimit) {
  // n slashes separate n + 1 levels, so kMaxTopicLevels - 1 slashes are the most that pass.
  const struct {
    std::string topic;
    bool within;
  } cases[] = {
      {"a", true},
      {deep(kMaxTopicLevels), true},
      {deep(kMaxTopicLevels + 1), false},
      {std::string(kMaxTopicLevels - 1, '/'), true},  // empty levels count too
      {std::string(kMaxTopicLevels, '/'), false},
      {deep(kMaxTopicLevels, "#"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(WithinLevelLimit(c.topic), c.within) << c.topic.size();
}

// Behind the door (the service's own client, a changed limit) a topic may
// still be as deep as its length allows: no walk may recurse per level.
constexpr size_t kDeepLevels = 32000;

TEST(SubscriptionTree, DeepFiltersOnASmallStack) {
  const std::string topic = deep(kDeepLevels);
  auto s = std::make_shared<Session>("s", true);
  size_t exact = 0, wild = 0, afterRemove = 0, sizeAfter = 1;
  testsupport::RunOnSmallStack([&] {
    SubscriptionTree tree;
    tree.Add(topic, {s, 1, false, ""});
    tree.Add(deep(kDeepLevels, "+"), {s, 1, true, "g"});
    tree.Add(deep(kDeepLevels / 2, "#"), {s, 0, true, "h"});
    Matches m;
    tree.Match(topic, m);
    exact = m.plain.size();
    wild = m.shared.size();
    tree.Remove(topic, s.get(), false, "");
    tree.Match(topic, m);
    afterRemove = m.plain.size();
    tree.Remove(deep(kDeepLevels, "+"), s.get(), true, "g");
    sizeAfter = tree.Size();
  });  // the tree goes with the deep "#" filter still in it
  EXPECT_EQ(exact, 1u);
  // The two are the filter ending in + at full depth and the # filter at half depth, which takes
  // in everything below it.
  EXPECT_EQ(wild, 2u);
  EXPECT_EQ(afterRemove, 0u);
  EXPECT_EQ(sizeAfter, 1u);
}

TEST(RetainStore, DeepTopicsOnASmallStack) {
  const std::string topic = deep(kDeepLevels);
  std::vector<size_t> found;
  testsupport::RunOnSmallStack([&] {
    RetainStore store;
    store.Set(msg(topic, "1"));
    store.Set(msg(deep(kDeepLevels / 2), "2"));
    for (const auto& filter :
         {std::string("#"), deep(kDeepLevels / 2, "#"), topic, deep(kDeepLevels, "+"), deep(kDeepLevels + 1, "#")})
      found.push_back(store.Match(filter).size());
    store.Set(msg(deep(kDeepLevels / 2), ""));
    found.push_back(store.Match("#").size());
  });  // the store goes with the deep topic still in it
  // Both topics lie under "#" and under the half-depth "#", the shorter one as its parent. The
  // other three filters find only the deep topic, the last again through the parent rule. The
  // final 1 is what remains after the shorter topic is cleared.
  EXPECT_EQ(found, (std::vector<size_t>{2, 2, 1, 1, 1, 1}));
}

TEST(Acl, DeepTopicsOnASmallStack) {
  const std::string topic = deep(kDeepLevels);
  // Each flag starts as the opposite of what is expected, so a body that did not run would fail
  // the test.
  bool matches = false, covers = true, overlaps = false, mayPublish = false;
  testsupport::RunOnSmallStack([&] {
    matches = TopicMatches(deep(kDeepLevels, "+"), topic);
    covers = FilterCovers(topic, deep(kDeepLevels, "#"));
    overlaps = FiltersOverlap(deep(kDeepLevels, "+"), topic);
    // The deny rule differs from the topic only in its last level, so it has to be walked to the
    // end before "a/#" can grant the publish.
    ClientRights rights({{AclReadWrite, "a/#"}, {AclDeny, deep(kDeepLevels, "b")}});
    mayPublish = rights.MayPublish(topic);
  });
  EXPECT_TRUE(matches);
  EXPECT_FALSE(covers);
  EXPECT_TRUE(overlaps);
  EXPECT_TRUE(mayPublish);
}

}  // namespace
}  // namespace broker
