// The rights file: per user, which data keys may be read and written and
// which command rows may be run. Plain text, one rule a line:
//
//   # comment
//   user NAME                       starts NAME's section; lines before any
//                                   "user" line are for anonymous clients
//   set VAR VALUE                   "%VAR" in this section's patterns reads VALUE
//   key read|write|readwrite|deny PATTERN
//   command allow|deny PATTERN
//
// A PATTERN is a key ("/_ch1/_send/sendBus3Gain", "/_scene/_default/load")
// in which "+" stands for any run of characters within one path element and
// a final "#" (alone or after a "/") for everything below; "%u" is the user
// name. Names and values filled in are taken literally, never as wildcards.
// Deny wins over allow; what no rule allows is refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msg {

// One pattern with its variables filled in.
class KeyPattern {
 public:
  // Compiles a pattern of the file; false with the reason when it cannot be.
  static bool Compile(std::string_view text, const std::map<std::string, std::string>& vars, const std::string* user,
                      KeyPattern& out, std::string& error);
  bool Matches(std::string_view key) const;

 private:
  enum class Kind : uint8_t { Literal, Plus, Below };
  struct Piece {
    Kind kind;
    std::string text;  // Literal only
  };
  bool matchFrom(size_t piece, std::string_view key) const;
  std::vector<Piece> pieces_;
  bool never_ = false;  // names "%u" for a client without a login
};

enum class KeyAccess : uint8_t { Read = 1, Write = 2, ReadWrite = 3, Deny = 4 };

struct KeyRule {
  KeyAccess access;
  KeyPattern pattern;
};

struct CommandRule {
  bool allow;
  KeyPattern pattern;
};

struct UserRules {
  std::vector<KeyRule> keys;
  std::vector<CommandRule> commands;

  bool MayRead(std::string_view key) const;
  bool MayWrite(std::string_view key) const;
  bool MayRun(std::string_view command) const;
};

struct RightsFile {
  std::map<std::string, UserRules> users;
  UserRules anonymous;

  // A user without a section of their own may do nothing.
  const UserRules& For(const std::optional<std::string>& user) const;

  // The file's text; none, with the line number and reason in error, when a
  // line is not understood: skipping a deny would grant what it denies.
  static std::optional<RightsFile> Parse(std::string_view text, std::string& error);
};

}  // namespace msg
