// What a management request asks for, apart from its connection, so the
// decision can be checked without a socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace broker {

// The client ID whose connection a request closes: DELETE
// /api/v1/connections/<clientid>, the ID percent-encoded, non-empty and
// without "/" once decoded; the query is ignored. nullopt for anything else.
std::optional<std::string> ManagementCloseTarget(bool isDelete, std::string_view target);

}  // namespace broker
