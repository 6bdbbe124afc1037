// Topic rights: an ACL file in the common form.
//
//   # comment
//   topic [read|write|readwrite|deny] FILTER     (before any "user" line: anonymous clients)
//   user NAME
//   topic [read|write|readwrite|deny] FILTER     (for that user)
//   pattern [read|write|readwrite|deny] FILTER   (every client; %c = client ID, %u = user name)
//
// Without an access word a line grants readwrite. A client may do what one of
// its rules grants and no "deny" rule matches; everything else is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace broker {

enum AclAccess : uint8_t { AclDeny = 0, AclRead = 1, AclWrite = 2, AclReadWrite = 3 };

struct AclRule {
  AclAccess access = AclReadWrite;
  std::string filter;
};

// One client's rules, resolved when it connects. Used on the client's strand
// only (its publish decisions are cached there).
class ClientRights {
 public:
  explicit ClientRights(std::vector<AclRule> rules) : rules_(std::move(rules)) {}

  bool MayPublish(std::string_view topic);
  // Granted only when a read rule covers every topic the filter can match and
  // no deny rule can match any of them: deliveries are then never checked.
  bool MaySubscribe(std::string_view filter) const;

  const std::vector<AclRule>& rules() const { return rules_; }

  // A run of refused publications is logged once; an allowed one ends it.
  bool refusingPublish = false;

 private:
  bool decidePublish(std::string_view topic) const;

  std::vector<AclRule> rules_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> decided_;
};

class Acl {
 public:
  // nullopt, with the line and the reason in error, for a line that is not
  // understood: a skipped "deny" would grant what it was meant to refuse.
  static std::optional<Acl> Parse(std::string_view text, std::string& error);

  // The anonymous section or the user's, then the patterns filled in.
  std::vector<AclRule> RulesFor(const std::string& clientId, const std::string* username) const;

 private:
  std::vector<AclRule> anonymous_;
  std::unordered_map<std::string, std::vector<AclRule>> users_;
  std::vector<AclRule> patterns_;
};

// Filter relations the subscription check is made of.
bool FilterCovers(std::string_view outer, std::string_view inner);
bool FiltersOverlap(std::string_view a, std::string_view b);

}  // namespace broker
