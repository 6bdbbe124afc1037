// The access point's password travels to the apps but never into a log line.
// Every line any logger writes is scrubbed here of the secret values seen so
// far, whichever code path formatted it (pipe writers, replies, the console,
// broker traces); the places where a new value first enters the service only
// have to note it before they log.
#pragma once

#include <string>
#include <string_view>

namespace logger {

// True for a key or topic that carries the access-point password or a
// remembered login's token.
bool CarriesSecret(std::string_view keyOrTopic);

// Remembers the value as a secret when the key or topic carries one.
void NoteSecret(std::string_view keyOrTopic, std::string_view value);

// From now on every occurrence of the value in a log message is masked, when
// it can be a passphrase (8 to 63 characters). The last few values stay
// masked after the secret changes.
void RememberSecret(std::string_view value);

// The message with every remembered secret replaced by "******".
std::string MaskSecrets(std::string message);

// The value as a trace may show it: masked when the key or topic is secret.
std::string ForLog(std::string_view keyOrTopic, const std::string& value);

// For tests: forget every remembered value.
void ForgetSecrets();

}  // namespace logger
