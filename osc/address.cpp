/*
 * Matches slash-separated keys against two kinds of expression, subscription filters and OSC
 * patterns, by splitting both sides into levels and comparing them pairwise. Validation is
 * separate from matching: ValidFilter and ValidPattern run first, and the matchers rely on what
 * they have checked. No state is kept between calls.
 */
#include "osc/address.h"

#include <algorithm>

namespace osc {
namespace {

// The closing characters count too, so a stray "]" or "}" marks its level as a pattern and
// levelWellFormed then refuses it.
constexpr std::string_view kPatternChars = "*?[]{}";

// One level of an OSC pattern against one level of a key. "*" backtracks to
// the last star only, which keeps this linear times the level's length.
bool matchLevel(std::string_view p, std::string_view s);

// A "[...]" at p[0]: the characters it lists (ranges, "!" negates); end gets
// the index after "]".
bool bracketMatches(std::string_view p, char c, size_t& end) {
  size_t i = 1;
  bool negate = i < p.size() && p[i] == '!';
  if (negate) ++i;
  bool hit = false;
  for (; i < p.size() && p[i] != ']'; ++i) {
    // A "-" forms a range only with a character on both sides, so "[a-]" lists "a" and "-"
    // themselves.
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      if (p[i] <= c && c <= p[i + 2]) hit = true;
      i += 2;
    } else if (p[i] == c) {
      hit = true;
    }
  }
  end = i + 1;
  // A hit counts unless negated: "[!0-9]" accepts "x", which hits nothing, and refuses "5".
  return hit != negate;
}

bool matchLevel(std::string_view p, std::string_view s) {
  // Braces: try each alternative with the rest of the pattern (one brace
  // group per level at most, so this is not exponential).
  if (auto open = p.find('{'); open != std::string_view::npos) {
    const auto close = p.find('}', open);
    // Relies on the closing brace being there, which levelWellFormed has checked. "ch{1,2}*" is
    // tried as "ch1*" and then "ch2*".
    const std::string_view head = p.substr(0, open), tail = p.substr(close + 1);
    std::string_view alts = p.substr(open + 1, close - open - 1);
    while (true) {
      const auto comma = alts.find(',');
      std::string candidate(head);
      candidate += alts.substr(0, comma);
      candidate += tail;
      if (candidate.find('{') == std::string::npos && matchLevel(candidate, s)) return true;
      if (comma == std::string_view::npos) return false;
      alts.remove_prefix(comma + 1);
    }
  }
  // starP and starS remember the last star and where its run ends in the key. "*1" against "11"
  // first gives the star nothing, runs out of pattern with one character left, then lets the star
  // take the first "1" and matches.
  size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      size_t next = pi + 1;
      bool ok = false;
      if (p[pi] == '?') {
        ok = true;
      } else if (p[pi] == '[') {
        ok = bracketMatches(p.substr(pi), s[si], next);
        // bracketMatches counts from the "[", so its end is shifted back to an index into p.
        next += pi;
      } else {
        ok = p[pi] == s[si];
      }
      if (ok) {
        pi = next;
        ++si;
        continue;
      }
    }
    // On a mismatch the last star takes one more character and the rest of the pattern starts
    // over; without a star there is nothing to retry.
    if (starP == std::string_view::npos) return false;
    pi = starP + 1;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool levelHasPattern(std::string_view level) { return level.find_first_of(kPatternChars) != std::string_view::npos; }

// Brackets and at most one brace group close inside the level, not nested.
bool levelWellFormed(std::string_view level) {
  int braces = 0;
  for (size_t i = 0; i < level.size(); ++i) {
    if (level[i] == '[') {
      const auto close = level.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      // Jumps to the closing bracket, so the listed characters are not taken for pattern syntax
      // here.
      i = close;
    } else if (level[i] == ']' || level[i] == '}') {
      return false;
    } else if (level[i] == '{') {
      const auto close = level.find('}', i + 1);
      if (close == std::string_view::npos || ++braces > 1) return false;
      const auto inner = level.substr(i + 1, close - i - 1);
      if (inner.find_first_of("{[") != std::string_view::npos) return false;
      i = close;
    }
  }
  return true;
}

}  // namespace

// The segments are views into the caller's text, which must outlive them. Empty levels are kept:
// "/a/" gives "a" and an empty segment, so it differs from "/a".
std::vector<std::string_view> SplitAddress(std::string_view address) {
  std::vector<std::string_view> out;
  if (address.empty() || address[0] != '/') return out;
  size_t start = 1;
  while (true) {
    const auto slash = address.find('/', start);
    out.push_back(address.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool ValidFilter(std::string_view filter) {
  if (filter == "#") return true;
  if (filter.size() > kMaxAddressBytes) return false;
  const auto levels = SplitAddress(filter);
  if (levels.empty()) return false;
  for (size_t i = 0; i < levels.size(); ++i) {
    // A wildcard must fill its whole level: "/ch+/mute" and "/a/#b" are refused, as is a "#" with
    // levels after it.
    if (levels[i].find('#') != std::string_view::npos && (levels[i] != "#" || i + 1 != levels.size())) return false;
    if (levels[i].find('+') != std::string_view::npos && levels[i] != "+") return false;
  }
  return true;
}

bool FilterMatches(std::string_view filter, std::string_view key) {
  if (filter == "#") return true;
  const auto f = SplitAddress(filter), k = SplitAddress(key);
  for (size_t i = 0; i < f.size(); ++i) {
    // Tested before the key's length, so "/a/#" matches "/a" itself as well as the keys below it.
    if (f[i] == "#") return true;
    if (i >= k.size() || (f[i] != "+" && f[i] != k[i])) return false;
  }
  return f.size() == k.size();
}

bool HasPatternChars(std::string_view address) { return levelHasPattern(address); }

bool ValidPattern(std::string_view address) {
  if (address.size() > kMaxAddressBytes) return false;
  const auto levels = SplitAddress(address);
  if (levels.empty()) return false;
  int withPattern = 0;
  for (const auto level : levels) {
    if (!levelHasPattern(level)) continue;
    if (++withPattern > 1 || !levelWellFormed(level)) return false;
  }
  return true;
}

bool PatternMatches(std::string_view pattern, std::string_view key) {
  const auto p = SplitAddress(pattern), k = SplitAddress(key);
  if (p.size() != k.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (levelHasPattern(p[i]) ? !matchLevel(p[i], k[i]) : p[i] != k[i]) return false;
  }
  return true;
}

}  // namespace osc
