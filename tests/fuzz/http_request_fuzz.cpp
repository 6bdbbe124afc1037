// HTTP requests as the web server and the management interface read them:
// the bytes go through the same request parser with its default limits, and
// each request's target through the real mapping. A served path never
// leaves the web root; a management close names one plain client ID.
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "mqttBroker/vesk-zr56/broker/management_request.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_dir.h"
#include "web/static_files.h"

namespace http = boost::beast::http;

namespace {

// A small web root: a page, a directory with and one without an index.
const std::string& webRoot() {
  static const fuzzsupport::ScratchDir dir("zr56fuzzweb");
  static const std::string root = [] {
    const auto& d = dir.Path();
    std::filesystem::create_directories(d / "css");
    std::filesystem::create_directories(d / "img");
    std::ofstream(d / "index.html") << "<html></html>";
    std::ofstream(d / "css" / "index.html") << "x";
    std::ofstream(d / "img" / "a b.png") << "x";
    return d.string();
  }();
  return root;
}

bool inside(const std::string& path, const std::string& root) {
  const auto clean = std::filesystem::path(path).lexically_normal().string();
  return clean == root || clean.starts_with(root + "/");
}

void serve(const http::request<http::string_body>& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const auto resolved = web::ResolveStatic(webRoot(), target);
  if (resolved.kind == web::StaticTarget::kFile || resolved.kind == web::StaticTarget::kDirectoryListing)
    FUZZ_CHECK(inside(resolved.path, webRoot()));
  if (resolved.kind == web::StaticTarget::kRedirect) {
    FUZZ_CHECK(resolved.location.starts_with("/") && !resolved.location.starts_with("//"));
    FUZZ_CHECK(resolved.location.find_first_of("\r\n") == std::string::npos);
  }
  (void)web::MimeType(resolved.path);

  if (auto id = broker::ManagementCloseTarget(request.method() == http::verb::delete_, target))
    FUZZ_CHECK(!id->empty() && id->find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep-alive connections carry several requests in one stream.
  boost::asio::const_buffer rest(data, size);
  while (rest.size() > 0) {
    http::request_parser<http::string_body> parser;
    boost::beast::error_code ec;
    while (!parser.is_done()) {
      const size_t used = parser.put(rest, ec);
      rest += used;
      if (ec == http::error::need_more && used > 0 && rest.size() > 0) {
        ec = {};
        continue;
      }
      if (ec || used == 0) break;
    }
    if (ec || !parser.is_done()) break;
    serve(parser.get());
  }
  return 0;
}
