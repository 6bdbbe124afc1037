/*
 * Turns a request target into a file, listing, redirect or error, and supplies content types and
 * listing pages. The query is cut off first, then the path is decoded, cleaned and appended to the
 * web root, and the result is looked up on disk. That order matters: cleaning must see the decoded
 * characters. The functions share no state, but the outcome depends on what the disk holds at the
 * time of the call.
 */
#include "web/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/text.h"

namespace web {
namespace {

// Escapes both quote characters too, so the result fits inside a quoted attribute as well as in
// text.
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A name as a relative link: everything but unreserved characters escaped,
// so a name with ":" or "?" stays one path segment.
std::string urlEscape(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values other than EOF and the high
  // digit below is used as an array index.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// stat follows symbolic links, so a link counts as what it points to. A failed stat counts as no
// directory.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool DecodeUrlPath(std::string_view encoded, std::string& decoded) {
  decoded.clear();
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Both digits must be present: "%4" has size 2 and fails at i = 0, while "%41" has size 3
      // and gives "A".
      if (i + 2 >= encoded.size()) return false;
      int high = platform::HexDigitValue(encoded[i + 1]), low = platform::HexDigitValue(encoded[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Catches a raw zero byte as well as "%00"; either would cut the path short where stat takes
    // it as a C string.
    if (c == '\0') return false;
    decoded += c;
  }
  return true;
}

std::string CleanUrlPath(std::string_view decodedPath) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  // Walks "/a/../../b" as "", "a", "..", "..", "b": "a" is pushed and popped, the second ".."
  // finds nothing to remove, and the result is "/b". With a trailing slash, pos reaches size() and
  // yields one last empty segment, which is dropped.
  while (pos <= decodedPath.size()) {
    size_t end = decodedPath.find('/', pos);
    if (end == std::string_view::npos) end = decodedPath.size();
    std::string_view segment = decodedPath.substr(pos, end - pos);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    pos = end + 1;
  }
  std::string clean;
  for (auto segment : segments) clean.append("/").append(segment);
  return clean.empty() ? "/" : clean;
}

StaticTarget ResolveStatic(const std::string& webRoot, std::string_view target) {
  std::string_view rawPath = target.substr(0, target.find('?'));
  std::string decoded;
  if (rawPath.empty() || rawPath.front() != '/' || !DecodeUrlPath(rawPath, decoded))
    return {StaticTarget::kBadRequest, {}, {}};
  // Cleaning after decoding makes "%2e%2e" count as ".." and "%2F" as a separator.
  const std::string clean = CleanUrlPath(decoded);
  // Taken from decoded because clean has lost any trailing slash. decoded is not empty here, since
  // rawPath starts with "/".
  const bool wantsDirectory = decoded.back() == '/';
  const std::string onDisk = webRoot + clean;

  if (isDirectory(onDisk)) {
    // Relative links inside a directory page need the trailing slash.
    if (!wantsDirectory) return {StaticTarget::kRedirect, {}, urlEscape(clean == "/" ? "/" : clean + "/")};
    const std::string index = onDisk + (clean == "/" ? "" : "/") + "index.html";
    // If index.html is missing or is itself a directory, the listing is chosen instead.
    if (isRegularFile(index)) return {StaticTarget::kFile, index, {}};
    return {StaticTarget::kDirectoryListing, onDisk, {}};
  }
  if (!isRegularFile(onDisk)) return {StaticTarget::kNotFound, {}, {}};
  // A file asked for as a directory, such as "/app.js/", is redirected to "/app.js".
  if (wantsDirectory) return {StaticTarget::kRedirect, {}, urlEscape(clean)};
  return {StaticTarget::kFile, onDisk, {}};
}

std::string_view MimeType(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".xml", "text/xml; charset=utf-8"},
  };
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Compares the last extension as a whole, so "app.js.map" matches ".map" and not ".js".
  for (const auto& [suffix, type] : kTypes)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

std::string DirectoryListing(std::vector<std::string> names) {
  // Sorts by byte value, so upper-case ASCII names come before lower-case ones.
  std::sort(names.begin(), names.end());
  std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& name : names)
    html += "<a href=\"" + htmlEscape(urlEscape(name)) + "\">" + htmlEscape(name) + "</a>\n";
  html += "</pre>\n";
  return html;
}

}  // namespace web
