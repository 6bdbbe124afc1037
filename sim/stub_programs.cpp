#include "sim/stub_programs.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/file_util.h"
#include "sim/root_files.h"

namespace sim {
namespace {

constexpr std::string_view kStubMarker = "# zr56sim stub";

struct Stub {
  const char* name;
  const char* body;               // runs after the call is recorded
  const char* prepare = nullptr;  // may rewrite $args, what the call is recorded as
};

const Stub kStubs[] = {
    {"reboot", "exit 0\n"},
    {"sync", "exit 0\n"},
    // Like the real collector it prints and then runs until killed; it also
    // ends once the service that started it is gone, so no test leaves it behind.
    {"logcat",
     "echo '--------- beginning of main'\n"
     "echo \"$(date '+%m-%d %H:%M:%S').000 I/zr56sim(    1): simulated system log\"\n"
     "while kill -0 \"$PPID\" 2>/dev/null; do sleep 1; done\n"
     "exit 0\n"},
    // Runs a script of the board, which lives under the root; a script
    // outside it is refused (the host's files are never run), and a missing
    // one fails as the real shell would. The call is recorded by board path.
    {"sh",
     "case \"$1\" in \"$root\"/*) ;; *) echo \"sh: $1 is outside the board root\" >&2; exit 2;; esac\n"
     "if [ ! -f \"$1\" ]; then echo \"sh: 0: cannot open $args: No such file\" >&2; exit 2; fi\n"
     "exec /bin/sh \"$1\"\n",
     "case \"$1\" in \"$root\"/*) args=\"${1#\"$root\"}\";; esac\n"},
};

std::string stubScript(const Stub& stub) {
  const std::string name = stub.name;
  return "#!/bin/sh\n" + std::string(kStubMarker) + " of the board's " + name +
         ": records the call, never acts on the host.\n"
         "root=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
         "mkdir -p \"$root/sim\"\n"
         "args=\"$*\"\n" +
         (stub.prepare ? stub.prepare : "") + "printf '%s\\n' \"" + name + "${args:+ $args}\" >> \"$root" + kCallsLog +
         "\"\n"
         "if [ -e \"$root" +
         kFailDir + "/" + name + "\" ]; then exit 1; fi\n" + stub.body;
}

std::string stubPath(const Stub& stub) { return std::string("/bin/") + stub.name; }

}  // namespace

void CheckStubsReplaceable(const std::string& root) {
  // Any foreign file in bin means this is no board root of ours (it may be a
  // directory on the host's PATH), so nothing may be added there either.
  const std::filesystem::path bin = RootPath(root, "/bin");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(bin, ec)) {
    const auto content = platform::ReadFile(entry.path().string());
    if (!content || content->find(kStubMarker) == std::string::npos)
      throw std::runtime_error("refusing to lay out a board in " + root + ": " + entry.path().string() +
                               " is not a zr56sim stub");
  }
}

void InstallStubPrograms(const std::string& root) {
  MakeRootDir(root, kFailDir);
  for (const auto& stub : kStubs) WriteRootFile(root, stubPath(stub), stubScript(stub), 0755);
}

}  // namespace sim
