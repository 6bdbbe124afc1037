/*
 * Holds the table from button index to name, and answers the reverse question from a map built out
 * of it on first use.
 */
#include "cb/bit_map.h"

#include <map>

namespace cb {

// An entry's position is its index, so moving or dropping one renumbers those behind it.
const std::array<std::string_view, BtnCount> BitMap = {
    "/click",  "/menu",    "/back",   "/copy",   "/paste",  "/play",    "/mute/9", "/solo/9", "/sel/9",  "/a",
    "/b",      "/c",       "/d",      "/fx",     "/next",   "/in1",     "/in2",    "/bus",    "/pre",    "/send",
    "/record", "/user1",   "/mute/7", "/solo/7", "/sel/7",  "/user2",   "/mute/8", "/solo/8", "/sel/8",  "/view_user",
    "/mute/5", "/solo/5",  "/sel/5",  "/mg1",    "/mute/6", "/solo/6",  "/sel/6",  "/mg2",    "/mute/3", "/solo/3",
    "/sel/3",  "/view_mg", "/mute/4", "/solo/4", "/sel/4",  "/dca",     "/mute/1", "/solo/1", "/sel/1",  "",
    "/mute/2", "/solo/2",  "/sel/2",  "/meter",  "/scene",  "/routing",
};

int BitMapIndex(std::string_view name) {
  static const std::map<std::string_view, int> verse = [] {
    std::map<std::string_view, int> m;
    // Empty names are left out, so looking up "" gives -1 and not 49.
    for (int i = 0; i < BtnCount; ++i)
      if (!BitMap[i].empty()) m.emplace(BitMap[i], i);
    return m;
  }();
  auto it = verse.find(name);
  return it == verse.end() ? -1 : it->second;
}

}  // namespace cb
