/*
 * Packs a fixed list of files into one ZIP archive and logs the error if that fails.
 */
#include "service/export_all_data.h"

#include <vector>

#include "logger/logger.h"
#include "scene/zip_files.h"

namespace service {
namespace {

// Order matters: packing stops at the first unreadable file, so without logcat only libName is
// archived.
const std::vector<std::string> kExportedFiles = {
    "/data/local/tmp/libName",  "/data/local/tmp/logcat",     "/data/local/tmp/logcat_last",
    "/data/local/tmp/autoSave", "/data/local/tmp/serviceLog", "/data/local/tmp/serviceLog_last",
};

}  // namespace

void ExportAllData(const std::string& destPath) {
  LOG_INFO("Export all data to", destPath);
  if (auto error = scene::ZipFiles(destPath, kExportedFiles)) LOG_ERROR("Export all data error", *error);
}

}  // namespace service
