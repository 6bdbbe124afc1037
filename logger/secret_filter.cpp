#include "logger/secret_filter.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace logger {
namespace {

// Old passwords may still be in use on a device that has not rejoined yet.
constexpr size_t kRememberedSecrets = 8;
constexpr std::string_view kMask = "******";
// Only what can be an access point's passphrase is masked: a shorter value
// (one letter, a digit) would garble every line that happens to contain it.
constexpr size_t kMinPassphrase = 8;
constexpr size_t kMaxPassphrase = 63;

std::mutex secretsMu;
std::deque<std::string> secrets;  // newest last

}  // namespace

bool CarriesSecret(std::string_view keyOrTopic) {
  constexpr std::string_view kPassword = "/_system/_default/apPwd";
  // Requests for remembered logins and their answers carry a login token.
  if (keyOrTopic.find("/deviceToken") != std::string_view::npos) return true;
  return keyOrTopic.size() >= kPassword.size() && keyOrTopic.substr(keyOrTopic.size() - kPassword.size()) == kPassword;
}

void NoteSecret(std::string_view keyOrTopic, std::string_view value) {
  if (CarriesSecret(keyOrTopic)) RememberSecret(value);
}

void RememberSecret(std::string_view value) {
  if (value.size() < kMinPassphrase || value.size() > kMaxPassphrase || value == kMask) return;
  std::lock_guard lock(secretsMu);
  auto known = std::find(secrets.begin(), secrets.end(), value);
  if (known != secrets.end()) secrets.erase(known);
  secrets.emplace_back(value);
  if (secrets.size() > kRememberedSecrets) secrets.pop_front();
}

std::string MaskSecrets(std::string message) {
  std::lock_guard lock(secretsMu);
  if (secrets.empty()) return message;
  // Longest first, so a secret that contains another is masked whole.
  std::vector<const std::string*> order;
  for (const auto& s : secrets) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  for (const std::string* secret : order) {
    for (size_t at = message.find(*secret); at != std::string::npos; at = message.find(*secret, at + kMask.size()))
      message.replace(at, secret->size(), kMask);
  }
  return message;
}

std::string ForLog(std::string_view keyOrTopic, const std::string& value) {
  return CarriesSecret(keyOrTopic) ? std::string(kMask) : value;
}

void ForgetSecrets() {
  std::lock_guard lock(secretsMu);
  secrets.clear();
}

}  // namespace logger
