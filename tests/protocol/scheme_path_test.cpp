/*
 * Checks route_scheme_path, which splits a request path into a route chosen by its first segment,
 * a relative name and a type name. It also checks mime_for_extension and is_active_type. For audio
 * and doc the rest of the path becomes the relative name. For webui the version segment is left
 * out of the relative name, but the whole path stays the type name. Any other first segment,
 * matched case-sensitively, sends the whole path to the bundle. Dot segments, encoded or raw
 * separators, NUL, empty segments and trailing slashes give no route at all.
 */
#include "protocol/scheme_path.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(SchemePath, RoutesByTheFirstSegment) {
  struct Case {
    const char* path;
    SchemeRoute route;
    const char* relative;
    const char* type_name;
  };
  const Case cases[] = {
      {"/audio/k.ogg", SchemeRoute::Audio, "k.ogg", "k.ogg"},
      {"//audio/k.mp3", SchemeRoute::Audio, "k.mp3", "k.mp3"},
      {"/doc/l1.pdf", SchemeRoute::Doc, "l1.pdf", "l1.pdf"},
      {"/doc/a%20b.txt", SchemeRoute::Doc, "a%20b.txt", "a%20b.txt"},
      {"/webui/0.6.0/index.html", SchemeRoute::Bundle, "index.html", "webui/0.6.0/index.html"},
      {"/webui/0.5.9/js/app.js", SchemeRoute::Bundle, "js/app.js", "webui/0.5.9/js/app.js"},
      {"/index.html", SchemeRoute::Bundle, "index.html", "index.html"},
      {"/AUDIO/k.mp3", SchemeRoute::Bundle, "AUDIO/k.mp3", "AUDIO/k.mp3"},
  };
  for (const auto& c : cases) {
    auto r = route_scheme_path(c.path);
    ASSERT_TRUE(r.has_value()) << c.path;
    EXPECT_EQ(r->route, c.route) << c.path;
    EXPECT_EQ(r->relative, c.relative) << c.path;
    EXPECT_EQ(r->type_name, c.type_name) << c.path;
  }
}

TEST(SchemePath, HostilePathsAreNotFound) {
  // A name with two dots in a row is refused even when it is not a whole .. segment, as "a..b.pdf"
  // shows. The encoded forms %2e, %2f, %5c and %00 are refused in either letter case. A route
  // named with nothing after it is refused too.
  const std::string_view refused[] = {"doc/../x",
                                      "doc/a..b.pdf",
                                      "audio/..",
                                      "webui/0.6.0/../x",
                                      "audio/..%2fx",
                                      "audio/%2e%2e/x",
                                      "audio/%2E%2E/x",
                                      "audio/a%2Fb",
                                      "audio/a%5cb",
                                      "audio/a%00.ogg",
                                      "audio/a\\b",
                                      std::string_view("audio/a\0b", 9),
                                      "audio",
                                      "audio/",
                                      "doc//x",
                                      "doc/C:/Windows/win.ini",
                                      "doc/./x",
                                      "audio/x/",
                                      "webui/0.6.0",
                                      "webui/0.6.0/",
                                      "",
                                      "/",
                                      "doc/sub//x"};
  for (auto path : refused) EXPECT_FALSE(route_scheme_path(path).has_value()) << path;
}

TEST(SchemePath, ContentTypesByExtension) {
  // The extension is matched regardless of letter case. A bare extension such as "mp3" works on
  // its own.
  EXPECT_EQ(mime_for_extension("k.OGG"), "audio/ogg");
  EXPECT_EQ(mime_for_extension("K.MP3"), "audio/mpeg");
  EXPECT_EQ(mime_for_extension("mp3"), "audio/mpeg");
  EXPECT_EQ(mime_for_extension("readme"), "application/octet-stream");
  // Only the text after the last dot counts, so "a.tar.gz" looks up gz and, being unknown, gets
  // octet-stream.
  EXPECT_EQ(mime_for_extension("a.tar.gz"), "application/octet-stream");
  EXPECT_EQ(mime_for_extension("webui/0.6.0/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_for_extension("x.docx"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // xhtml, svg and fb2 are treated as active types while json is not, so callers can tell them
  // apart by this check.
  EXPECT_TRUE(is_active_type(mime_for_extension("x.xhtml")));
  EXPECT_TRUE(is_active_type(mime_for_extension("x.svg")));
  EXPECT_TRUE(is_active_type(mime_for_extension("x.fb2")));
  EXPECT_FALSE(is_active_type(mime_for_extension("x.json")));
}

}  // namespace
}  // namespace zelt
