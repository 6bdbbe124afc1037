/*
 * Turns CIDR texts and the board's interfaces into IPv4 networks and looks up what a source
 * address is granted or which user it stands for. Both lookups share one longest-prefix search, so
 * a narrow entry overrides a wide one wherever it stands in the list. They compare in host byte
 * order, so a caller converts a socket address first.
 */
#include "osc/access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <bit>
#include <charconv>

namespace osc {
namespace {

// Zero is handled apart because shifting a 32-bit value by 32 is undefined; 24 bits give
// 0xFFFFFF00.
uint32_t maskOf(int bits) { return bits == 0 ? 0 : ~uint32_t{0} << (32 - bits); }

template <class Entry>
const Entry* mostSpecific(const std::vector<Entry>& list, uint32_t address) {
  const Entry* best = nullptr;
  // Strictly greater, so of two matching entries with equal prefixes the first listed wins.
  for (const auto& e : list)
    if (e.Net.Holds(address) && (!best || e.Net.PrefixBits > best->Net.PrefixBits)) best = &e;
  return best;
}

}  // namespace

bool Network::Holds(uint32_t address) const { return (address & maskOf(PrefixBits)) == Address; }

std::optional<Network> ParseCidr(std::string_view text) {
  const auto slash = text.find('/');
  const std::string host(text.substr(0, slash));
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return std::nullopt;
  int bits = 32;
  if (slash != std::string_view::npos) {
    const auto digits = text.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || bits < 0 || bits > 32)
      return std::nullopt;
  }
  return Network{ntohl(addr.s_addr) & maskOf(bits), bits};
}

std::vector<AllowEntry> DefaultAllowList() {
  std::vector<AllowEntry> list{{*ParseCidr("127.0.0.0/8"), Access::Control}};
  ifaddrs* all = nullptr;
  // If the interfaces can't be read, loopback alone keeps control.
  if (getifaddrs(&all) != 0) return list;
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t addr = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    list.push_back({Network{addr & mask, std::popcount(mask)}, Access::Control});
  }
  freeifaddrs(all);
  return list;
}

Access AccessOf(const std::vector<AllowEntry>& list, uint32_t address) {
  const auto* e = mostSpecific(list, address);
  return e ? e->Grants : Access::None;
}

std::optional<std::string> UserOf(const std::vector<UserEntry>& users, uint32_t address) {
  const auto* e = mostSpecific(users, address);
  if (!e) return std::nullopt;
  return e->User;
}

}  // namespace osc
