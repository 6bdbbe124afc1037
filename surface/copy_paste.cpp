/*
 * Copies a strip's parameters by key, not by value. GenCopyManifest must run first to list the
 * paths; Copy stores the source keys in that order, and Paste walks the same list for the target,
 * reads each source value from the store and sends the differing ones on as data changes. Surface
 * input stays locked while Paste applies them.
 */
#include "surface/copy_paste.h"

#include <set>

#include "data/param_tables.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/data_change.h"
#include "surface/cb_input.h"
#include "surface/cb_stat.h"
#include "surface/groups.h"
#include "surface/ui_to_cb.h"

namespace surface {

CopyPasteRequest copyPasteReq;

namespace {

std::vector<std::string> chParaCopyManifest;
std::vector<std::string> busParaCopyManifest;

// Keeps table order and drops repeated paths. Copy and Paste match rows by index, so the order
// must stay the same between them.
template <class Skip>
std::vector<std::string> manifestOf(const std::vector<data::ParaRow>& rows, Skip skip) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (skip(row.dataPara)) continue;
    std::string path = "/_" + row.dataSub + "/" + row.dataPara;
    if (seen.insert(path).second) out.push_back(std::move(path));
  }
  return out;
}

bool isInsert(const std::string& para) { return para.find("insert") != std::string::npos; }

std::string describe() {
  std::string out = "{" + copyPasteReq.ModuleType + " [";
  for (const auto& row : copyPasteReq.ParaManifest) out += "[" + row[0] + " " + row[1] + "]";
  return out + "]}";
}

void copyPasteCommand(const msg::UiEventParsed& event) {
  if (event.Para == "/copy") Copy(event.Payload.Value);
  else if (event.Para == "/paste") Paste(event.Payload.Value, event.Client);
}

}  // namespace

// What is skipped here stays with the target strip, such as its name and color; link and
// sideChainSource are left out by the channel list only.
void GenCopyManifest() {
  chParaCopyManifest = manifestOf(data::ChPara, [](const std::string& p) {
    return p == "name" || p == "color" || p == "link" || p == "sideChainSource" || isInsert(p);
  });
  busParaCopyManifest =
      manifestOf(data::BusPara, [](const std::string& p) { return p == "name" || p == "color" || isInsert(p); });
}

std::string CopyModuleType(const std::string& module) {
  // VCAs, the master and unknown names match no range and fall through to the empty type.
  const int m = surface::ModuleIndex("/_" + module);
  if (m >= 0 && m < 16) return "ch";
  if (m >= 16 && m < 18) return "st";
  if (m >= 24 && m < 28) return "busMono";
  if (m >= 28 && m < 32) return "busSt";
  return "";
}

const std::vector<std::string>& CopyManifest(const std::string& type) {
  static const std::vector<std::string> none;
  if (type == "ch" || type == "st") return chParaCopyManifest;
  if (type == "busMono" || type == "busSt") return busParaCopyManifest;
  return none;
}

void Copy(const std::string& module) {
  // The previous copy is dropped even if this strip has no type, which leaves no rows to paste.
  copyPasteReq = {};
  const std::string type = CopyModuleType(module);
  if (type == "busMono") LOG_DEBUG("Mono bus copy");
  copyPasteReq.ModuleType = type;
  for (const auto& path : CopyManifest(type)) copyPasteReq.ParaManifest.push_back({"/_" + module + path, ""});
  LOG_DEBUG("Copy paste manifest", describe());
}

void Paste(const std::string& module, const std::string& client) {
  const std::string type = CopyModuleType(module);
  // ch and st share a manifest but are still different types, so ch3 pastes onto ch9 and not onto
  // st1.
  if (type == copyPasteReq.ModuleType) {
    lockInput();
    const auto& manifest = CopyManifest(type);
    for (size_t i = 0; i < copyPasteReq.ParaManifest.size() && i < manifest.size(); ++i) {
      auto& row = copyPasteReq.ParaManifest[i];
      // Written anew on each paste, so one copy can go to several strips.
      row[1] = "/_" + module + manifest[i];
      // A parameter the source does not have is skipped, never pasted empty.
      auto source = data::DataKVMap.find(row[0]);
      if (source == data::DataKVMap.end()) continue;
      if (source->second == data::GetValue(row[1])) continue;
      msg::DataChangeEventHandle({client, true, row[1], row[1], source->second});
    }
    Sync48VStat();
    // Pasted group memberships take effect before the surface is let in again.
    ModConfigInit();
    unLockInput();
  }
  LOG_DEBUG("Copy paste manifest", describe());
}

void RegisterCopyPasteCommands() {
  msg::RegisterCommandHandler("surface copy and paste", "/_system", "/_ui", copyPasteCommand);
}

}  // namespace surface
