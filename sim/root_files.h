// Writing below the simulated board's root. Failures throw std::runtime_error
// with the path and reason; zr56sim reports them and exits.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace sim {

// <root><boardPath>
std::string RootPath(const std::string& root, std::string_view boardPath);

// Makes the directory and its parents; an existing one is kept as it is.
void MakeRootDir(const std::string& root, std::string_view boardPath);

// Replaces the file whole (making its directories), so a service reading it
// never sees half of it.
void WriteRootFile(const std::string& root, std::string_view boardPath, std::string_view content, mode_t mode = 0644);

}  // namespace sim
