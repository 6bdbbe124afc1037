// Small file helpers used by every part that keeps state in files.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whole file, or nullopt with the error text (as "open <path>: <reason>").
std::optional<std::string> ReadFile(const std::string& path, std::string* error = nullptr);

// Replaces a state file so that a power cut leaves either the old or the new
// content: temporary file beside it, flush, rename, flush of the directory.
bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode, std::string* error = nullptr);

// The same through a temporary file the caller names, for directories whose
// every file counts (it must be on the same file system as path).
bool WriteFileAtomicallyVia(const std::string& path, const std::string& tmp, std::string_view content, mode_t mode,
                            std::string* error = nullptr);

// Flushes the directory that holds path, so that a rename or a new name in it
// survives a power cut. False with errno.
bool SyncParentDir(const std::string& path);

// Creates a new file for writing, never through a link and never into an
// existing file: a name already taken is removed first. -1 with errno.
int CreateExclusively(const std::string& path, mode_t mode);

// Opens a file for reading only when it is a regular file: never through a
// link, and never waiting on a FIFO or device a name may point to. -1 with
// the error text otherwise.
int OpenRegularFile(const std::string& path, std::string* error);

// Copies src over dst (created with mode, or emptied). False when src cannot
// be read or dst cannot be written.
bool CopyFile(const std::string& src, const std::string& dst, mode_t mode, std::string* error = nullptr);

// mkdir that repeats an interrupted call; other errors are the caller's to ignore.
int MakeDir(const std::string& path, mode_t mode);

// Removes a file; the error text when that fails.
std::optional<std::string> RemoveFile(const std::string& path);

bool FileExists(const std::string& path);

// Writes all of data at offset, repeating short and interrupted writes.
// Offsets past 4 GiB work on 32-bit boards too. False with errno.
bool WriteAllAt(int fd, const void* data, size_t length, uint64_t offset);

}  // namespace platform
