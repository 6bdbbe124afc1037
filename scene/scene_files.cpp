/*
 * Reads and writes scene files and other state files whole, turning failures into an error text or
 * a log line. Scene names become host paths in SceneFilePath, which joins them unchecked, so
 * callers must have checked the name first. Reading inspects the file it has opened before taking
 * its bytes, and writing goes through a temporary file.
 */
#include "scene/scene_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"

namespace scene {
namespace {

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string SceneFilePath(const std::string& name) { return platform::BoardPath(scenePath + name); }

bool SceneFileExists(const std::string& name) {
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  struct stat st {};
  return ::lstat(SceneFilePath(name).c_str(), &st) == 0;
}

std::optional<std::string> ReadSceneFile(const std::string& name, std::string* error) {
  const std::string path = SceneFilePath(name);
  // O_NONBLOCK: a FIFO planted under a scene name must not hang the service.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = errnoText("open " + path);
    return std::nullopt;
  }
  struct stat st {};
  // Filled only at the end of the file, so each failure below returns nullopt with its reason in
  // error.
  std::optional<std::string> out;
  // Type and size are taken from the open descriptor, not the path, so they belong to the very
  // file that is read next.
  if (::fstat(fd, &st) != 0) {
    *error = errnoText("stat " + path);
  } else if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
  } else if (static_cast<size_t>(st.st_size) > kMaxSceneFileSize) {
    *error = path + ": larger than " + std::to_string(kMaxSceneFileSize) + " bytes";
  } else {
    // The size seen above may be out of date, so the limit is checked again after each block:
    // 4194304 bytes pass, 4194305 do not.
    std::string content;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = errnoText("read " + path);
        break;
      }
      if (n == 0) {
        out = std::move(content);
        break;
      }
      content.append(buf, static_cast<size_t>(n));
      if (content.size() > kMaxSceneFileSize) {  // grew while being read
        *error = path + ": larger than " + std::to_string(kMaxSceneFileSize) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

std::string SceneWorkPath(const std::string& name) {
  const std::string workDir = platform::BoardPath(sceneWorkDir);
  // Done on each call, so no start-up step has to come before the first scene write.
  platform::MakeDir(workDir, 0777);
  return workDir + "/" + name;
}

bool WriteSceneFile(const std::string& name, std::string_view content) {
  std::string error;
  // The failure is logged here; callers need only act on false.
  if (!platform::WriteFileAtomicallyVia(SceneFilePath(name), SceneWorkPath(name), content, 0666, &error)) {
    LOG_ERROR("Write scene file error", error);
    return false;
  }
  return true;
}

bool WriteStateFile(const std::string& path, std::string_view content) {
  std::string error;
  if (!platform::WriteFileAtomically(path, content, 0666, &error)) {
    LOG_ERROR("Write file error", error);
    return false;
  }
  return true;
}

}  // namespace scene
