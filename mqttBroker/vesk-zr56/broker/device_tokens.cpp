/*
 * Keeps the remembered logins in memory and mirrors them in the tokens file. Load fills the list
 * once the whole file is read; Issue and Revoke build a changed copy and have save rewrite the
 * file from it; Matches looks at memory alone. The lists are swapped under mu_, which Issue and
 * Revoke also hold during the write, so a slow disk delays logins by token. The list must stay
 * sorted oldest first, since Issue drops a user's first entry when there are too many.
 */
#include "mqttBroker/vesk-zr56/broker/device_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "logger/logger.h"
#include "platform/file_util.h"
#include "platform/wall_clock.h"

namespace broker {
namespace {

// Written as hex, a token is 64 characters long.
constexpr size_t kTokenBytes = 32;

std::string hex(const unsigned char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xF]);
  }
  return out;
}

bool unhex(std::string_view text, unsigned char* out, size_t size) {
  if (text.size() != size * 2) return false;
  for (size_t i = 0; i < size; ++i) {
    // from_chars stops quietly at the first character that is no hex digit: "4g" would read as 4.
    // Comparing end with the end of the pair refuses it.
    auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, out[i], 16);
    if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
  }
  return true;
}

}  // namespace

DeviceTokens::DeviceTokens(std::string path) : path_(std::move(path)) {}

DeviceTokens::Hash DeviceTokens::hashOf(std::string_view token) {
  Hash out{};
  unsigned int size = 0;
  EVP_Digest(token.data(), token.size(), out.data(), &size, EVP_sha256(), nullptr);
  return out;
}

// Entries are gathered in a local list, so a failed open leaves the current ones untouched. A
// missing file is no error and gives an empty list.
bool DeviceTokens::Load(std::string& error) {
  std::ifstream in(path_, std::ios::binary);
  std::vector<Entry> loaded;
  if (!in) {
    if (errno != ENOENT) {
      error = "open " + path_ + ": " + std::strerror(errno);
      return false;
    }
  } else {
    std::string line;
    for (size_t lineNo = 1; std::getline(in, line); ++lineNo) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      const size_t last = line.rfind(':');
      // The line is split from the right, so a user name may itself contain colons:
      // "a:b:<hash>:17" gives the user "a:b". When the last colon is at position 0, last - 1 would
      // wrap round, hence the separate test.
      const size_t colon = last == std::string::npos || last == 0 ? std::string::npos : line.rfind(':', last - 1);
      Entry entry;
      // A colon at position 0 would mean an empty user name, which is refused.
      bool ok = colon != std::string::npos && colon > 0;
      if (ok) {
        entry.user = line.substr(0, colon);
        const std::string_view issued = std::string_view(line).substr(last + 1);
        auto [end, ec] = std::from_chars(issued.data(), issued.data() + issued.size(), entry.issued);
        // The number must fill its whole field, so "17x" is no entry.
        ok = ec == std::errc() && end == issued.data() + issued.size() &&
             unhex(std::string_view(line).substr(colon + 1, last - colon - 1), entry.hash.data(), entry.hash.size());
      }
      if (!ok) {
        LOG_WARN("Tokens file line skipped, not a user:hash:time entry, line", lineNo);
        continue;
      }
      loaded.push_back(std::move(entry));
    }
  }
  // Lines may stand in any order in the file. The stable sort keeps file order among tokens issued
  // in the same second.
  std::stable_sort(loaded.begin(), loaded.end(), [](const Entry& a, const Entry& b) { return a.issued < b.issued; });
  std::lock_guard lock(mu_);
  entries_ = std::move(loaded);
  return true;
}

std::optional<std::string> DeviceTokens::Issue(const std::string& user) {
  unsigned char random[kTokenBytes];
  if (RAND_bytes(random, sizeof random) != 1) {
    LOG_ERROR("Device token not issued, no random bytes", user);
    return std::nullopt;
  }
  std::string token = hex(random, sizeof random);
  // The raw bytes are as good as the token itself, so they are wiped from the stack once the hex
  // text exists.
  OPENSSL_cleanse(random, sizeof random);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(platform::WallClockNow().time_since_epoch()).count();

  std::lock_guard lock(mu_);
  // Works on a copy: if save fails, entries_ still agrees with the file and no token is handed
  // out.
  std::vector<Entry> next = entries_;
  next.push_back({user, hashOf(token), now});
  const auto held = std::count_if(next.begin(), next.end(), [&](const Entry& e) { return e.user == user; });
  // The count includes the new entry, so a user with 8 tokens reaches 9 here and loses the first
  // one.
  if (size_t(held) > kPerUser) {
    // Oldest first: the first of the user's is the one that goes.
    next.erase(std::find_if(next.begin(), next.end(), [&](const Entry& e) { return e.user == user; }));
  }
  if (!save(next)) return std::nullopt;
  entries_ = std::move(next);
  return token;
}

bool DeviceTokens::Revoke(const std::string& user, std::string_view token) {
  const Hash hash = hashOf(token);
  std::lock_guard lock(mu_);
  std::vector<Entry> next;
  for (const Entry& e : entries_)
    if (e.user != user || CRYPTO_memcmp(e.hash.data(), hash.data(), hash.size()) != 0) next.push_back(e);
  // Equal sizes mean nothing was left out, so the file need not be written.
  if (next.size() == entries_.size()) return false;
  // Refused from now on even if the file keeps the line until the next write.
  entries_ = std::move(next);
  if (!save(entries_))
    LOG_ERROR("Tokens file not written, the revoked token is refused until the service restarts", path_);
  return true;
}

bool DeviceTokens::Matches(const std::string& user, std::string_view token) const {
  const Hash hash = hashOf(token);
  std::lock_guard lock(mu_);
  bool found = false;
  // Goes on to the end of the list even after a match, so a hit does not return sooner than a
  // miss.
  for (const Entry& e : entries_)
    found |= e.user == user && CRYPTO_memcmp(e.hash.data(), hash.data(), hash.size()) == 0;
  return found;
}

// Rewrites the whole file, so comments and skipped lines found by Load are lost at the first
// write. The heading starts with '#', which Load passes over.
bool DeviceTokens::save(const std::vector<Entry>& entries) const {
  std::string text = "# Remembered logins: user:sha256 of the token:issued. Delete a line to revoke it.\n";
  for (const Entry& e : entries)
    text += e.user + ":" + hex(e.hash.data(), e.hash.size()) + ":" + std::to_string(e.issued) + "\n";
  std::string error;
  if (platform::WriteFileAtomically(path_, text, 0600, &error)) return true;
  LOG_ERROR("Tokens file not written", path_, error);
  return false;
}

}  // namespace broker
