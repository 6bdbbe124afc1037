// Who may talk to the gateway: networks (CIDR, IPv4) with read-only or
// control access, and the rights user each source stands for while logins
// and rights are on. The most specific network that holds a source decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osc {

enum class Access { None, Read, Control };

struct Network {
  uint32_t Address = 0;  // host order, masked
  int PrefixBits = 0;

  bool Holds(uint32_t address) const;
};

// "192.168.1.0/24", "10.0.0.7" (a host); nullopt for anything else.
std::optional<Network> ParseCidr(std::string_view text);

struct AllowEntry {
  Network Net;
  Access Grants = Access::None;
};

struct UserEntry {
  Network Net;
  std::string User;
};

// Loopback and the board's own IPv4 subnets, which may control.
std::vector<AllowEntry> DefaultAllowList();

Access AccessOf(const std::vector<AllowEntry>& list, uint32_t address);

// The login of the most specific entry that holds the source; nullopt when
// none does.
std::optional<std::string> UserOf(const std::vector<UserEntry>& users, uint32_t address);

}  // namespace osc
