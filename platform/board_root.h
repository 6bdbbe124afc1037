// Every absolute board path resolves under ZR56_ROOT (default "/"), so a
// development machine runs the service in a root of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

const std::string& BoardRoot();
// For tests that run in-process: point the root elsewhere.
void SetBoardRoot(std::string root);
// The board path "/data/local/tmp/x" under the root.
std::string BoardPath(std::string_view absolute);

struct ProgramResult {
  bool ok = false;
  std::string error;  // empty when ok
};

// Runs a board program and waits for it. Under a root other than "/" only
// $ZR56_ROOT/bin/<name> is run, never the host's program of that name.
// stdoutFd >= 0 becomes the child's standard output.
ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& args, int stdoutFd = -1);

// Runs one of the board's own shell scripts ("/data/local/tmp/x.sh"): the
// script is a board path like any other, resolved under the root.
ProgramResult RunBoardScript(std::string_view scriptBoardPath);

}  // namespace platform
