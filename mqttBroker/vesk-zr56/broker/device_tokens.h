// Remembered logins: a browser that ticks "remember" keeps a per-device token
// instead of the password, and logs in with the password text "token:<value>".
// Only a SHA-256 hash of each token is kept, in a file of
// "user:<hash hex>:<issued, unix seconds>" lines beside the password file;
// a token is shown once, when it is issued. Revoking one drops its line.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace broker {

class DeviceTokens {
 public:
  // The password text that carries a token instead of a password.
  static constexpr std::string_view kPrefix = "token:";
  // Tokens kept per user: issuing another drops that user's oldest.
  static constexpr size_t kPerUser = 8;

  // path: the tokens file; one that does not exist yet holds no tokens.
  explicit DeviceTokens(std::string path);

  // Reads the file. A line that is not an entry is skipped with a warning
  // naming its line number. False with the reason when it cannot be read.
  bool Load(std::string& error);

  // A new token for the user, stored before it is returned; none when the
  // file cannot be written (the error is logged).
  std::optional<std::string> Issue(const std::string& user);

  // Drops the user's token; false when the user holds no such token.
  bool Revoke(const std::string& user, std::string_view token);

  // True when the user holds this token. Compares in constant time.
  bool Matches(const std::string& user, std::string_view token) const;

  const std::string& path() const { return path_; }

 private:
  using Hash = std::array<unsigned char, 32>;
  struct Entry {
    std::string user;
    Hash hash{};
    int64_t issued = 0;
  };
  static Hash hashOf(std::string_view token);
  // Held by mu_. Writes the file atomically (temporary file, fsync, rename).
  bool save(const std::vector<Entry>& entries) const;

  const std::string path_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_; oldest first
};

}  // namespace broker
