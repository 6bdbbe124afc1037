// The service ignores SIGPIPE from its first step, so a pipe whose reader has
// gone fails the write instead of ending the process; the tests call the
// writers without that start-up.
#include <csignal>

namespace {
const bool kSigpipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}  // namespace
