/*
 * Holds the surface state and the table of module names, and turns a name back into its index.
 * ModuleIndex parses the name and does not read the table, so a change to the numbering must be
 * made in both.
 */
#include "surface/cb_stat.h"

#include <string>

namespace surface {

CbStat cbStat;

namespace {
CbComp initialComp() {
  CbComp c;
  for (int n = 1; n <= 16; ++n) c.modName[n - 1] = "/_ch" + std::to_string(n);
  for (int n = 1; n <= 2; ++n) c.modName[15 + n] = "/_st" + std::to_string(n);
  // n starts at 1, so vca1 lands on 18. Slots 32 to 47 are left empty here.
  for (int n = 1; n <= 6; ++n) c.modName[kFirstVca - 1 + n] = "/_vca" + std::to_string(n);
  for (int n = 1; n <= 8; ++n) c.modName[kFirstBus - 1 + n] = "/_bus" + std::to_string(n);
  c.modName[kMasterIndex] = "/_masterlr";
  return c;
}
}  // namespace

CbComp cbComp = initialComp();

int ModuleIndex(const std::string& name) {
  // Takes one or two digits without a leading zero and counts from zero: /_ch12 gives 11, /_ch07
  // and /_ch17 give -1.
  auto numbered = [&](const char* prefix, int count) -> int {
    const std::string p = prefix;
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) return -1;
    const std::string digits = name.substr(p.size());
    if (digits.size() > 2 || digits[0] == '0') return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= count ? n - 1 : -1;
  };
  if (name == "/_masterlr") return kMasterIndex;
  if (int i = numbered("/_ch", 16); i >= 0) return i;
  if (int i = numbered("/_st", 2); i >= 0) return 16 + i;
  if (int i = numbered("/_vca", 6); i >= 0) return kFirstVca + i;
  if (int i = numbered("/_bus", 8); i >= 0) return kFirstBus + i;
  return -1;
}

}  // namespace surface
