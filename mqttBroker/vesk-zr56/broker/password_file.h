// Logins: a file of "user:hash" lines, the hashes salted PBKDF2-SHA512 in the
// "$7$<iterations>$<salt>$<hash>" form (salt and hash in base64) that the
// usual MQTT password tools write. No clear password is kept anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace broker {

class PasswordFile {
 public:
  // Parses the file's text. A line that is not a usable entry is skipped with
  // a warning naming its line number: that user cannot log in.
  static PasswordFile Parse(std::string_view text);

  // True when the user is listed and the password hashes to its entry. Takes
  // about as long for an unknown user as for a wrong password.
  bool Verify(const std::string& user, std::string_view password) const;

  // Whether the user has a line: a remembered login ends with it.
  bool Has(const std::string& user) const { return entries_.count(user) != 0; }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
  };
  static bool parseHash(std::string_view text, Entry& entry);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace broker
