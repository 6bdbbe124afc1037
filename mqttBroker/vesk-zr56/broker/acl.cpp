/*
 * Parses an ACL text and decides what one client's rules allow. Acl::Parse sorts the lines into
 * anonymous, per-user and pattern rules; RulesFor copies the fitting section and adds the patterns
 * filled in for one client, and ClientRights works on that copy alone. A matching deny wins over a
 * grant wherever it stands in the text. Publishing matches rules against one topic, while
 * subscribing compares filter with filter through FilterCovers and FiltersOverlap.
 */
#include "mqttBroker/vesk-zr56/broker/acl.h"

#include "mqttBroker/vesk-zr56/broker/topic.h"

namespace broker {
namespace {

// Bounds the memory of a client that publishes on ever new topics.
constexpr size_t kMaxDecided = 256;

// Presence notices are open to every client, whatever the rules say.
constexpr std::string_view kPresencePrefix = "$SYS/broker/connection/clients/";

// The result has at least one element, which FilterCovers needs for in[0]: an empty filter gives
// one empty level, and "a//b" gives "a", "" and "b".
std::vector<std::string_view> levels(std::string_view filter) {
  std::vector<std::string_view> out;
  for (;;) {
    auto cut = filter.find('/');
    out.push_back(filter.substr(0, cut));
    if (cut == std::string_view::npos) return out;
    filter.remove_prefix(cut + 1);
  }
}

// A carriage return is cut at the end only, which is enough for files with CRLF line ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first word and the rest after it.
std::pair<std::string_view, std::string_view> splitWord(std::string_view s) {
  s = trimmed(s);
  auto cut = s.find_first_of(" \t");
  if (cut == std::string_view::npos) return {s, {}};
  // Only the first gap splits, so blanks inside the rest survive: "read my topic" gives "read" and
  // "my topic".
  return {s.substr(0, cut), trimmed(s.substr(cut))};
}

std::optional<AclAccess> accessWord(std::string_view w) {
  if (w == "read") return AclRead;
  if (w == "write") return AclWrite;
  if (w == "readwrite") return AclReadWrite;
  if (w == "deny") return AclDeny;
  return std::nullopt;
}

// A value put into a filter must stay one literal level.
bool safeLevel(const std::string& value) { return value.find_first_of("/+#") == std::string::npos; }

// The pattern with %c and %u filled in; nullopt when a value is missing or
// would add levels or wildcards.
std::optional<std::string> fillIn(const std::string& pattern, const std::string& clientId, const std::string* user) {
  // "dev/%c/%u" with ID "x1" and user "bob" becomes "dev/x1/bob"; without a user, or with ID
  // "a/b", there is no result. A percent sign before any other letter is copied as it is.
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'c' || pattern[i + 1] == 'u')) {
      const std::string* value = pattern[i + 1] == 'c' ? &clientId : user;
      if (!value || value->empty() || !safeLevel(*value)) return std::nullopt;
      out += *value;
      // Skips the letter after the percent sign. The inserted value is not scanned again, so "%u"
      // inside a client ID stays plain text.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

// True when each topic that inner matches is matched by outer as well: "a/+" covers "a/b" but not
// "a/#", which reaches deeper levels.
bool FilterCovers(std::string_view outer, std::string_view inner) {
  auto o = levels(outer), in = levels(inner);
  // A wildcard in the first level does not match topics that begin with "$", so neither "#" nor
  // "+/x" covers a filter under "$SYS".
  const bool system = !in[0].empty() && in[0][0] == '$';
  for (size_t i = 0; i < in.size(); ++i) {
    if (i >= o.size()) return false;
    if (o[i] == "#") return !(i == 0 && system);
    if (o[i] == "+") {
      if (in[i] == "#" || (i == 0 && system)) return false;
      continue;
    }
    if (o[i] != in[i]) return false;
  }
  // "a/#" covers "a" too.
  return o.size() == in.size() || (o.size() == in.size() + 1 && o.back() == "#");
}

// True when some topic could match both: "a/+" and "+/b" meet in "a/b". The test for "#" comes
// before the one for length, so "a/#" and "a" overlap too.
bool FiltersOverlap(std::string_view a, std::string_view b) {
  auto x = levels(a), y = levels(b);
  for (size_t i = 0;; ++i) {
    if ((i < x.size() && x[i] == "#") || (i < y.size() && y[i] == "#")) return true;
    if (i == x.size() || i == y.size()) return x.size() == y.size();
    if (x[i] != "+" && y[i] != "+" && x[i] != y[i]) return false;
  }
}

bool ClientRights::decidePublish(std::string_view topic) const {
  bool granted = false;
  for (const auto& rule : rules_) {
    if (!TopicMatches(rule.filter, topic)) continue;
    // AclDeny is 0 and has no bit to test, hence the comparison. A grant does not end the loop, as
    // a later deny must still be able to refuse.
    if (rule.access == AclDeny) return false;
    if (rule.access & AclWrite) granted = true;
  }
  return granted;
}

// The rules stay as constructed, so a remembered answer remains right. Clearing the full cache
// only costs deciding those topics again.
bool ClientRights::MayPublish(std::string_view topic) {
  if (auto it = decided_.find(topic); it != decided_.end()) return it->second;
  bool allowed = decidePublish(topic);
  if (decided_.size() >= kMaxDecided) decided_.clear();
  decided_.emplace(std::string(topic), allowed);
  return allowed;
}

bool ClientRights::MaySubscribe(std::string_view filter) const {
  if (filter.starts_with(kPresencePrefix)) return true;
  bool granted = false;
  for (const auto& rule : rules_) {
    // With read on "a/#" and deny on "a/x", a subscription to "a/+" is refused because it could
    // deliver "a/x", while "a/b" is granted.
    if (rule.access == AclDeny) {
      if (FiltersOverlap(rule.filter, filter)) return false;
    } else if ((rule.access & AclRead) && FilterCovers(rule.filter, filter)) {
      granted = true;
    }
  }
  return granted;
}

std::optional<Acl> Acl::Parse(std::string_view text, std::string& error) {
  Acl acl;
  // Points at the list that "topic" lines go to. Pointers to unordered_map elements survive a
  // rehash, so later users do not disturb it.
  std::vector<AclRule>* section = &acl.anonymous_;
  size_t lineNo = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trimmed(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "acl file line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    };
    auto [keyword, rest] = splitWord(line);
    if (keyword == "user") {
      if (rest.empty()) return fail("user without a name");
      // A second "user" line with the same name goes on with that user's list instead of replacing
      // it.
      section = &acl.users_[std::string(rest)];
      continue;
    }
    if (keyword != "topic" && keyword != "pattern") return fail("unknown keyword " + std::string(keyword));
    AclRule rule;
    auto [word, filter] = splitWord(rest);
    if (auto access = accessWord(word)) {
      // "topic read" alone is more likely a filter left out than a topic named "read".
      if (filter.empty()) return fail("no topic filter after " + std::string(word));
      rule.access = *access;
      rule.filter = std::string(filter);
    } else {
      // The first word was no access word, so all of the rest is the filter and the rule keeps its
      // default of readwrite.
      rule.filter = std::string(rest);
    }
    if (!ValidTopicFilter(rule.filter)) return fail("not a topic filter: " + rule.filter);
    (keyword == "pattern" ? acl.patterns_ : *section).push_back(std::move(rule));
  }
  return acl;
}

// A user the file does not list gets the patterns only, not the anonymous rules.
std::vector<AclRule> Acl::RulesFor(const std::string& clientId, const std::string* username) const {
  std::vector<AclRule> rules;
  if (!username) {
    rules = anonymous_;
  } else if (auto it = users_.find(*username); it != users_.end()) {
    rules = it->second;
  }
  for (const auto& pattern : patterns_) {
    if (auto filter = fillIn(pattern.filter, clientId, username)) {
      rules.push_back({pattern.access, std::move(*filter)});
    } else if (pattern.access == AclDeny) {
      // A refusal that cannot be made exact for this client refuses everything.
      rules.push_back({AclDeny, "#"});
    }
  }
  return rules;
}

}  // namespace broker
