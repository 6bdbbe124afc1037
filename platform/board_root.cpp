/*
 * Maps board paths under a configurable root and runs programs there, waiting for each to end. The
 * root comes from the environment on first use and can be replaced later; a mutex guards both
 * steps. Path building and program lookup both depend on it: with "/" paths stay as they are and
 * programs are found through PATH, otherwise both are prefixed with the root.
 */
#include "platform/board_root.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

std::mutex rootMu;

// Call with rootMu held. The environment is read once, on the first call; later changes to it have
// no effect.
std::string& rootStorage() {
  static std::string root = [] {
    const char* env = std::getenv("ZR56_ROOT");
    // An unset and an empty variable both mean "/". The loop below strips trailing slashes but
    // keeps a lone "/", so "/tmp/r//" becomes "/tmp/r".
    std::string r = (env && *env) ? env : "/";
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }();
  return root;
}

}  // namespace

const std::string& BoardRoot() {
  std::lock_guard lock(rootMu);
  return rootStorage();
}

void SetBoardRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::lock_guard lock(rootMu);
  rootStorage() = root.empty() ? "/" : root;
}

std::string BoardPath(std::string_view absolute) {
  const std::string& root = BoardRoot();
  if (root == "/") return std::string(absolute);
  // Joined without a separator, so the argument must start with a slash: "/tmp/r" and "/data/x"
  // give "/tmp/r/data/x".
  return root + std::string(absolute);
}

ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& args, int stdoutFd) {
  const bool onBoard = BoardRoot() == "/";
  const std::string program = onBoard ? name : BoardRoot() + "/bin/" + name;

  // A program missing from the root is reported before any process starts:
  // where the spawn is a plain fork (under an emulator), a failed exec would
  // look like the program's own exit status 127.
  if (!onBoard && ::access(program.c_str(), X_OK) != 0) {
    return {false, "exec: \"" + program + "\": " + std::strerror(errno)};
  }

  // The pointers borrow from name and args, which outlive the spawn; the list must end in a null
  // pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy is made in the child; the caller's descriptor stays open and remains the caller's to
  // close.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);

  // The service ignores SIGPIPE for its own pipes; a program gets the default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = onBoard ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                   : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code instead of setting errno, hence strerror(rc).
  if (rc != 0) return {false, "exec: \"" + program + "\": " + std::strerror(rc)};

  int status = 0;
  // A signal handled by this process can interrupt the wait; waiting again avoids leaving the
  // child unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {false, std::string("wait: ") + std::strerror(errno)};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  if (WIFEXITED(status)) return {false, "exit status " + std::to_string(WEXITSTATUS(status))};
  return {false, "signal: " + std::string(strsignal(WTERMSIG(status)))};
}

ProgramResult RunBoardScript(std::string_view scriptBoardPath) {
  return RunProgram("sh", {BoardPath(scriptBoardPath)});
}

}  // namespace platform
