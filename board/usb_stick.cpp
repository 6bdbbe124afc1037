/*
 * Finds out whether the USB directory is a mount point by searching the text of the process's
 * mount table. Each line is cut down to its second field, which is decoded and compared whole with
 * the wanted path. The table is read afresh on each call.
 */
#include "board/usb_stick.h"

#include <string>
#include <string_view>

#include "platform/board_root.h"
#include "platform/file_util.h"

namespace board {
namespace {

constexpr const char* kMountTable = "/proc/self/mounts";

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The mount table writes blanks, tabs, newlines and backslashes inside paths
// as three-digit octal escapes ("\040").
std::string decodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits behind it is copied as it stands. For "\040" the sum
    // is 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2]) &&
        isOctalDigit(field[i + 3])) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Second whitespace-separated field of a mount table line, still escaped.
std::string_view mountPointField(std::string_view line) {
  constexpr std::string_view kBlank = " \t";
  size_t deviceStart = line.find_first_not_of(kBlank);
  if (deviceStart == std::string_view::npos) return {};
  size_t deviceEnd = line.find_first_of(kBlank, deviceStart);
  if (deviceEnd == std::string_view::npos) return {};
  size_t start = line.find_first_not_of(kBlank, deviceEnd);
  if (start == std::string_view::npos) return {};
  size_t end = line.find_first_of(kBlank, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool hasMountPoint(std::string_view table, std::string_view mountPoint) {
  while (!table.empty()) {
    size_t newline = table.find('\n');
    // Without a newline substr takes the whole rest, so an unterminated last line is checked too.
    std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view{} : table.substr(newline + 1);
    // Decoding must follow the split, since a decoded blank would look like a field separator.
    if (decodeMountField(mountPointField(line)) == mountPoint) return true;
  }
  return false;
}

}  // namespace

bool UsbStickInMountTable() {
  const auto table = platform::ReadFile(platform::BoardPath(kMountTable));
  return table && hasMountPoint(*table, kUsbMountPoint);
}

}  // namespace board
