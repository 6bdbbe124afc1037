// How the web UI's static file server maps a request path onto the web root.
// Pure functions, so the mapping can be checked without a socket.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

struct StaticTarget {
  enum Kind { kFile, kDirectoryListing, kRedirect, kNotFound, kBadRequest };
  Kind kind = kNotFound;
  std::string path;      // the file or directory on disk (kFile, kDirectoryListing)
  std::string location;  // where to go instead (kRedirect)
};

// The URL path (query removed, percent-decoded) cleaned as a rooted path:
// "." and empty segments dropped, ".." never climbing above "/". So no
// request ever names anything outside the web root.
std::string CleanUrlPath(std::string_view decodedPath);

// Percent-decoding of a URL path; false on a broken escape or a zero byte.
bool DecodeUrlPath(std::string_view encoded, std::string& decoded);

// Resolves a request target ("/css/app.css?v=2") against the web root: a
// file, a directory's index.html, a listing, or a redirect that adds the
// trailing slash a directory needs for its relative links.
StaticTarget ResolveStatic(const std::string& webRoot, std::string_view target);

// Content type by file extension.
std::string_view MimeType(std::string_view path);

// An HTML listing of the names (directories carry a trailing "/").
std::string DirectoryListing(std::vector<std::string> names);

}  // namespace web
