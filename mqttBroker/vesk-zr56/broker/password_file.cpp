/*
 * Turns the text of a login file into a map from user name to iteration count, salt and hash, and
 * checks a password by deriving a hash with the same salt and count. Parse cuts the text into
 * lines and parseHash admits an entry only when its parts decode and its count is in range, so
 * Verify needs no checks of its own on a stored entry. Verify changes nothing in the map.
 */
#include "mqttBroker/vesk-zr56/broker/password_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>

#include "logger/logger.h"

namespace broker {
namespace {

// More would let one CONNECT cost seconds of processor time.
constexpr uint32_t kMaxIterations = 1'000'000;

// Reports failure through ok; an empty text, or one whose length is not a multiple of four, fails
// before decoding.
std::vector<unsigned char> base64Decode(std::string_view text, bool& ok) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  ok = text.size() % 4 == 0 && !text.empty();
  if (!ok) return {};
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) {
    ok = false;
    return {};
  }
  // EVP_DecodeBlock counts the padding as data.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --n;
  out.resize(size_t(n));
  return out;
}

std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                  uint32_t iterations, size_t length) {
  std::vector<unsigned char> out(length);
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), int(iterations), EVP_sha512(),
                    int(length), out.data());
  return out;
}

}  // namespace

// May leave entry partly filled when it returns false, so the caller has to discard it then, as
// Parse does.
bool PasswordFile::parseHash(std::string_view text, Entry& entry) {
  // $7$<iterations>$<salt>$<hash>
  if (!text.starts_with("$7$")) return false;
  text.remove_prefix(3);
  auto cut = text.find('$');
  if (cut == std::string_view::npos) return false;
  auto digits = text.substr(0, cut);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), entry.iterations);
  // from_chars stops at the first character that is no digit, so the end test is what refuses
  // "101x"; a number too large for 32 bits shows up in ec.
  if (ec != std::errc() || end != digits.data() + digits.size() || entry.iterations == 0 ||
      entry.iterations > kMaxIterations)
    return false;
  text.remove_prefix(cut + 1);
  cut = text.find('$');
  if (cut == std::string_view::npos) return false;
  bool saltOk = false, hashOk = false;
  entry.salt = base64Decode(text.substr(0, cut), saltOk);
  entry.hash = base64Decode(text.substr(cut + 1), hashOk);
  return saltOk && hashOk && !entry.salt.empty() && !entry.hash.empty();
}

PasswordFile PasswordFile::Parse(std::string_view text) {
  PasswordFile file;
  size_t lineNo = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The first colon ends the name, so a user name cannot contain one.
    auto colon = line.find(':');
    Entry entry;
    if (colon == 0 || colon == std::string_view::npos || !parseHash(line.substr(colon + 1), entry)) {
      // The line itself may hold a clear password: only its number is logged.
      LOG_WARN("Password file line skipped, not a user:$7$ hash entry, line", lineNo);
      continue;
    }
    // A later line for the same user replaces the earlier one.
    file.entries_[std::string(line.substr(0, colon))] = std::move(entry);
  }
  return file;
}

bool PasswordFile::Verify(const std::string& user, std::string_view password) const {
  auto it = entries_.find(user);
  if (it == entries_.end()) {
    // Same work as for a known user, so the answer's timing does not tell
    // which user names exist.
    static const Entry dummy{101, std::vector<unsigned char>(12, 0), std::vector<unsigned char>(64, 0)};
    pbkdf2(password, dummy.salt, dummy.iterations, dummy.hash.size());
    return false;
  }
  const Entry& e = it->second;
  auto derived = pbkdf2(password, e.salt, e.iterations, e.hash.size());
  // Takes the same time wherever the first difference lies. The derived key was made as long as
  // the stored hash, so one length serves both.
  bool same = CRYPTO_memcmp(derived.data(), e.hash.data(), e.hash.size()) == 0;
  OPENSSL_cleanse(derived.data(), derived.size());
  return same;
}

}  // namespace broker
