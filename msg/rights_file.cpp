/*
 * Turns the text of a rights file into compiled patterns and answers whether a key or command row
 * is granted. Parse works in two passes: it collects the raw rules and variables of each section,
 * then compiles them, and a line that fails in either pass yields no rights file at all. Compile
 * breaks a pattern into literal, plus and below pieces, which matchFrom walks recursively against
 * the key. Lookups go through For to one user's rules, where a matching deny overrides grants
 * whatever the order of the lines.
 */
#include "msg/rights_file.h"

#include <algorithm>

namespace msg {
namespace {

bool identifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A rule line kept until its section's variables are all known.
struct RawRule {
  size_t line;
  bool command;
  std::string kind;
  std::string pattern;
};

struct RawSection {
  std::map<std::string, std::string> vars;
  std::vector<RawRule> rules;
};

std::optional<KeyAccess> keyAccess(std::string_view word) {
  if (word == "read") return KeyAccess::Read;
  if (word == "write") return KeyAccess::Write;
  if (word == "readwrite") return KeyAccess::ReadWrite;
  if (word == "deny") return KeyAccess::Deny;
  return std::nullopt;
}

bool compileSection(const RawSection& raw, const std::string* user, UserRules& out, std::string& error) {
  for (const auto& rule : raw.rules) {
    KeyPattern pattern;
    std::string why;
    if (!KeyPattern::Compile(rule.pattern, raw.vars, user, pattern, why)) {
      error = "line " + std::to_string(rule.line) + ": " + why;
      return false;
    }
    if (rule.command) out.commands.push_back({rule.kind == "allow", std::move(pattern)});
    else out.keys.push_back({*keyAccess(rule.kind), std::move(pattern)});
  }
  return true;
}

}  // namespace

bool KeyPattern::Compile(std::string_view text, const std::map<std::string, std::string>& vars, const std::string* user,
                         KeyPattern& out, std::string& error) {
  out.pieces_.clear();
  out.never_ = false;
  auto literal = [&](std::string_view s) {
    if (s.empty()) return;
    // Neighbouring characters and filled-in values merge into one piece, so "/_ch%n/x" with n set
    // to 5 becomes the single literal "/_ch5/x".
    if (out.pieces_.empty() || out.pieces_.back().kind != Kind::Literal) out.pieces_.push_back({Kind::Literal, ""});
    out.pieces_.back().text += s;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      if (out.pieces_.empty() || out.pieces_.back().kind != Kind::Plus) out.pieces_.push_back({Kind::Plus, ""});
    } else if (c == '#') {
      // Accepts "#" and "/a/#"; refuses "/a#" and "/a/#/b".
      if (i + 1 != text.size() || (i > 0 && text[i - 1] != '/')) {
        error = "\"#\" only at the end, after a \"/\": " + std::string(text);
        return false;
      }
      // "a/#" is "a" and everything below it: the "/" belongs to the tail.
      if (i > 0) {
        // The "/" before was just appended to a literal, so a last piece exists. For "/#" that
        // literal becomes empty and is dropped, leaving a pattern that matches every key.
        auto& last = out.pieces_.back();
        if (last.kind == Kind::Literal) last.text.pop_back();
        if (last.kind == Kind::Literal && last.text.empty()) out.pieces_.pop_back();
      }
      out.pieces_.push_back({Kind::Below, ""});
    } else if (c == '%') {
      // Takes the longest name: "%u_x" asks for a variable "u_x", not for the user name.
      size_t end = i + 1;
      while (end < text.size() && identifierChar(text[end])) ++end;
      const std::string name(text.substr(i + 1, end - i - 1));
      if (name == "u") {
        // A client without a login has no name: its "%u" rules match nothing.
        if (!user) {
          out.never_ = true;
          return true;
        }
        literal(*user);
      } else if (auto v = vars.find(name); v != vars.end()) {
        literal(v->second);
      } else {
        error = "\"%" + name + "\" is not set in this section: " + std::string(text);
        return false;
      }
      i = end - 1;
    } else {
      literal(text.substr(i, 1));
    }
  }
  if (out.pieces_.empty()) {
    error = "empty pattern";
    return false;
  }
  return true;
}

// "+" takes any run within one path element; tried shortest first. Patterns
// hold few wildcards and keys are short, and every answer is cached above.
bool KeyPattern::matchFrom(size_t index, std::string_view key) const {
  if (index == pieces_.size()) return key.empty();
  const Piece& piece = pieces_[index];
  switch (piece.kind) {
    case Kind::Literal:
      // A key shorter than the literal compares unequal, so the second substr never starts past
      // the key's end.
      return key.substr(0, piece.text.size()) == piece.text && matchFrom(index + 1, key.substr(piece.text.size()));
    // For "/a/#" this accepts what is left of "/a" and "/a/b" but not of "/ab". As the first piece
    // it accepts every key.
    case Kind::Below: return key.empty() || key.front() == '/' || index == 0;
    case Kind::Plus:
      // For "/_ch+/gain" and "/_ch12/gain" the runs "", "1" and "12" are tried; the last leaves
      // "/gain", which matches. The stop at "/" comes after the try, so a run may end right before
      // it.
      for (size_t n = 0;; ++n) {
        if (matchFrom(index + 1, key.substr(n))) return true;
        if (n == key.size() || key[n] == '/') return false;
      }
  }
  return false;
}

bool KeyPattern::Matches(std::string_view key) const { return !never_ && matchFrom(0, key); }

namespace {

// Deny wins over any grant; otherwise granted when a matching rule gives want.
bool keyGranted(const std::vector<KeyRule>& rules, std::string_view key, KeyAccess want) {
  bool granted = false;
  for (const auto& r : rules) {
    if (!r.pattern.Matches(key)) continue;
    // Returns at once, while a grant keeps looking, because a later rule may still deny.
    if (r.access == KeyAccess::Deny) return false;
    // The access values are bits: ReadWrite (3) & Write (2) is non-zero, Read (1) & Write (2) is
    // zero.
    granted = granted || (static_cast<uint8_t>(r.access) & static_cast<uint8_t>(want));
  }
  return granted;
}

}  // namespace

bool UserRules::MayRead(std::string_view key) const { return keyGranted(keys, key, KeyAccess::Read); }

bool UserRules::MayWrite(std::string_view key) const { return keyGranted(keys, key, KeyAccess::Write); }

bool UserRules::MayRun(std::string_view command) const {
  bool granted = false;
  for (const auto& r : commands) {
    if (!r.pattern.Matches(command)) continue;
    if (!r.allow) return false;
    granted = true;
  }
  return granted;
}

const UserRules& RightsFile::For(const std::optional<std::string>& user) const {
  static const UserRules nothing;
  if (!user) return anonymous;
  auto it = users.find(*user);
  return it == users.end() ? nothing : it->second;
}

std::optional<RightsFile> RightsFile::Parse(std::string_view text, std::string& error) {
  RawSection anonymous;
  std::map<std::string, RawSection> sections;
  // Stays valid as sections are added, since std::map does not move its elements.
  RawSection* current = &anonymous;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    // find gives npos on a last line without a newline; min turns that into the rest of the text.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto w = words(line);
    // A "#" counts only at the start of the first word; after a rule it is an extra word and the
    // line is refused.
    if (w.empty() || w[0].front() == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNumber) + ": " + why + ": " + std::string(line);
      return std::nullopt;
    };
    if (w[0] == "user") {
      if (w.size() != 2) return fail("\"user NAME\" expected");
      current = &sections[std::string(w[1])];
    } else if (w[0] == "set") {
      if (w.size() != 3) return fail("\"set VAR VALUE\" expected");
      if (!std::all_of(w[1].begin(), w[1].end(), identifierChar) || w[1] == "u")
        return fail("a variable is named by letters, digits and \"_\", and not \"u\"");
      // The last value set wins and holds for earlier rules too, as patterns are compiled only
      // after the whole text is read.
      current->vars[std::string(w[1])] = std::string(w[2]);
    } else if (w[0] == "key") {
      // Checking the word here lets compileSection dereference keyAccess without a test.
      if (w.size() != 3 || !keyAccess(w[1])) return fail("\"key read|write|readwrite|deny PATTERN\" expected");
      current->rules.push_back({lineNumber, false, std::string(w[1]), std::string(w[2])});
    } else if (w[0] == "command") {
      if (w.size() != 3 || (w[1] != "allow" && w[1] != "deny")) return fail("\"command allow|deny PATTERN\" expected");
      current->rules.push_back({lineNumber, true, std::string(w[1]), std::string(w[2])});
    } else {
      return fail("not understood");
    }
  }
  RightsFile file;
  if (!compileSection(anonymous, nullptr, file.anonymous, error)) return std::nullopt;
  for (const auto& [name, raw] : sections)
    if (!compileSection(raw, &name, file.users[name], error)) return std::nullopt;
  return file;
}

}  // namespace msg
