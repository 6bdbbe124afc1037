// The store's tables shared as JSON files with the other processes on the board.
#pragma once

#include <string>

namespace data {

// Writes one table (relative name under the shared directory) whole; logs and
// returns false when it cannot be written.
bool WriteSharedTable(const std::string& name, const std::string& json);

// Writes the seven shared tables in their fixed order, stopping at the first
// that cannot be written.
void WriteSharedTables();

// Empties the shared directory: a fresh tmpfs where mounting is allowed,
// otherwise the old content is removed.
void PrepareSharedDirectory();

}  // namespace data
