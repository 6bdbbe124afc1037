/*
 * Tests how a request target becomes a file, a directory listing, a redirect or an error. Small
 * tests cover path cleaning, decoding, MIME types, listings and the choice of web root;
 * ResolveStaticTest runs the whole path on a temporary directory tree. Decoding has to come before
 * cleaning, so that an escaped ".." is removed like a plain one.
 */
#include "web/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/support/temp_board_root.h"
#include "web/http.h"

namespace {

using web::StaticTarget;

struct CleanCase {
  const char* in;
  const char* out;
};

class CleanUrlPathTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanUrlPathTest, StaysRooted) { EXPECT_EQ(web::CleanUrlPath(GetParam().in), GetParam().out); }

// A ".." at the root is dropped, so "/a/../../.." ends at "/". Names that merely contain dots,
// such as "..b" and "...", are kept.
INSTANTIATE_TEST_SUITE_P(Paths, CleanUrlPathTest,
                         testing::Values(CleanCase{"/", "/"}, CleanCase{"", "/"}, CleanCase{"/a/b", "/a/b"},
                                         CleanCase{"/a/b/", "/a/b"}, CleanCase{"//a///b", "/a/b"},
                                         CleanCase{"/a/./b", "/a/b"}, CleanCase{"/a/../b", "/b"}, CleanCase{"/..", "/"},
                                         CleanCase{"/../../etc/passwd", "/etc/passwd"}, CleanCase{"/a/../../..", "/"},
                                         CleanCase{"/a/..b", "/a/..b"}, CleanCase{"/.../x", "/.../x"}));

TEST(DecodeUrlPath, EscapesAndRefusals) {
  std::string out;
  // Hex digits count in both cases. The decoded ".." stays in the result, as removing it is left
  // to CleanUrlPath.
  EXPECT_TRUE(web::DecodeUrlPath("/a%20b/%2E%2e", out));
  EXPECT_EQ(out, "/a b/..");
  EXPECT_FALSE(web::DecodeUrlPath("/a%2", out));
  EXPECT_FALSE(web::DecodeUrlPath("/a%zz", out));
  EXPECT_FALSE(web::DecodeUrlPath("/a%00b", out)) << "a zero byte would cut the file name";
}

class ResolveStaticTest : public testing::Test {
 protected:
  void SetUp() override {
    root.Write("/web/index.html", "home");
    root.Write("/web/css/app.css", "body{}");
    root.Write("/web/img/logo.png", "png");
    // Lies next to the web root, so a target that climbed out would find an existing file.
    root.Write("/secret.txt", "outside the web root");
    web = root.Path("/web");
  }
  StaticTarget resolve(const char* target) { return web::ResolveStatic(web, target); }

  testsupport::TempBoardRoot root;
  std::string web;
};

TEST_F(ResolveStaticTest, FilesAndIndexPages) {
  auto index = resolve("/");
  EXPECT_EQ(index.kind, StaticTarget::kFile);
  EXPECT_EQ(index.path, web + "/index.html");
  auto css = resolve("/css/app.css?v=3");
  EXPECT_EQ(css.kind, StaticTarget::kFile);
  EXPECT_EQ(css.path, web + "/css/app.css");
  // The img directory has no index.html, so the form with the slash gives a listing.
  EXPECT_EQ(resolve("/img/").kind, StaticTarget::kDirectoryListing);
}

TEST_F(ResolveStaticTest, DirectoriesGetTheirSlash) {
  auto dir = resolve("/img");
  // Without the slash, relative links in the listing would resolve against the parent directory.
  EXPECT_EQ(dir.kind, StaticTarget::kRedirect);
  EXPECT_EQ(dir.location, "/img/");
  auto file = resolve("/css/app.css/");
  EXPECT_EQ(file.kind, StaticTarget::kRedirect);
  EXPECT_EQ(file.location, "/css/app.css");
}

TEST_F(ResolveStaticTest, NothingOutsideTheWebRootIsReachable) {
  // "/../secret.txt" is cleaned to "/secret.txt" and then looked up below the web root, where no
  // such file exists. The escaped forms must end the same way.
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/css/../../secret.txt", "/..%2fsecret.txt",
                             "/css/%2E%2E/%2E%2E/secret.txt"}) {
    auto got = resolve(target);
    EXPECT_EQ(got.kind, StaticTarget::kNotFound) << target;
    EXPECT_TRUE(got.path.empty()) << target;
  }
  EXPECT_EQ(resolve("/css/../index.html").path, web + "/index.html");
}

TEST_F(ResolveStaticTest, MissingAndMalformed) {
  EXPECT_EQ(resolve("/nope.html").kind, StaticTarget::kNotFound);
  EXPECT_EQ(resolve("/a%zz").kind, StaticTarget::kBadRequest);
  EXPECT_EQ(resolve("/a%00.html").kind, StaticTarget::kBadRequest);
  // A target without a leading slash is malformed, not merely missing.
  EXPECT_EQ(resolve("index.html").kind, StaticTarget::kBadRequest);
  EXPECT_EQ(resolve("").kind, StaticTarget::kBadRequest);
}

TEST(StaticFiles, MimeTypes) {
  EXPECT_EQ(web::MimeType("/a/index.html"), "text/html; charset=utf-8");
  // The extension is matched without regard to case, and a dot in a directory name does not start
  // an extension.
  EXPECT_EQ(web::MimeType("/a/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web::MimeType("/a/font.woff2"), "font/woff2");
  EXPECT_EQ(web::MimeType("/a.b/noext"), "application/octet-stream");
}

TEST(StaticFiles, ListingEscapesNames) {
  const std::string html = web::DirectoryListing({"b.txt", "a <x>.txt", "sub/"});
  // The link is percent-encoded and the shown text HTML-escaped, since each place has its own
  // special characters.
  EXPECT_NE(html.find(R"(<a href="a%20%3Cx%3E.txt">a &lt;x&gt;.txt</a>)"), std::string::npos) << html;
  EXPECT_LT(html.find("a%20"), html.find("b.txt")) << "names are sorted";
  EXPECT_NE(html.find(R"(<a href="sub/">sub/</a>)"), std::string::npos);
}

TEST(StaticFiles, WebRootByDeviceModel) {
  // Only the first character decides: a leading 2 selects kv31, so "32" below does not.
  EXPECT_STREQ(web::WebRootFor("21"), "/data/local/tmp/web/kv31");
  EXPECT_STREQ(web::WebRootFor("2"), "/data/local/tmp/web/kv31");
  for (const char* model : {"01", "11", "0", "", "32", "\0\0"})
    EXPECT_STREQ(web::WebRootFor(model), "/data/local/tmp/web/zr56") << model;
}

}  // namespace
