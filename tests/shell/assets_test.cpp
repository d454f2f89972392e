/*
 * Checks the front-end asset table. asset_bytes decompresses one Brotli entry by its key,
 * serve_asset maps a request path to a key with fallbacks, content_type_for picks a type by
 * extension, and embedded_assets is the table built into the program. Table compresses plain
 * strings, so the lookups run against real compressed data.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace zelt::shell {
namespace {

// A small asset table built the way the build step builds the real one.
class Table {
 public:
  void add(std::string key, const std::string& plain) {
    // The buffer starts at the encoder's worst-case size plus 16 bytes. BrotliEncoderCompress
    // writes the real output size back into size, and resize then trims the buffer to it.
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::string packed(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    // A deque keeps its existing elements in place when more are added at the end. The key and
    // data pointers already taken into assets_ therefore stay valid as the table grows.
    keys_.push_back(std::move(key));
    data_.push_back(std::move(packed));
    // Each entry's data pointer refers into data_, so the span from span() is usable only while
    // this Table lives.
    assets_.push_back({keys_.back(), reinterpret_cast<const unsigned char*>(data_.back().data()),
                       data_.back().size()});
  }
  std::span<const EmbeddedAsset> span() const { return assets_; }

 private:
  std::deque<std::string> keys_, data_;
  std::vector<EmbeddedAsset> assets_;
};

TEST(Assets, LookupFallsBackToHtmlThenFolderIndexThenStartPage) {
  Table t;
  t.add("/index.html", "<start>");
  t.add("/about.html", "<about>");
  t.add("/guide/index.html", "<guide>");
  t.add("/app.js", "main()");
  struct Case {
    const char* path;
    const char* key;
    const char* bytes;
  };
  // The empty path and "/" give the start page, and a query string is dropped. A name without an
  // extension tries .html first and then a folder index. An unknown file falls back to the start
  // page.
  const Case cases[] = {
      {"", "/index.html", "<start>"},
      {"/", "/index.html", "<start>"},
      {"/app.js", "/app.js", "main()"},
      {"app.js", "/app.js", "main()"},
      {"/app.js?v=2", "/app.js", "main()"},
      {"/about", "/about.html", "<about>"},
      {"/guide", "/guide/index.html", "<guide>"},
      {"/guide/", "/guide/index.html", "<guide>"},
      {"/missing.css", "/index.html", "<start>"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(t.span(), c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->bytes, c.bytes) << c.path;
  }
}

TEST(Assets, NoStartPageMeansNotFound) {
  Table t;
  t.add("/app.js", "main()");
  // The fallback needs /index.html. Without it, a path that matches nothing yields no asset.
  EXPECT_FALSE(serve_asset(t.span(), "/other.js").has_value());
}

TEST(Assets, BrokenCompressedDataIsNotServed) {
  // These bytes are not a valid Brotli stream, so decompression fails and neither lookup returns
  // content.
  static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  const EmbeddedAsset broken[] = {{"/index.html", garbage, sizeof garbage}};
  EXPECT_FALSE(asset_bytes(broken, "/index.html").has_value());
  EXPECT_FALSE(serve_asset(broken, "/").has_value());
}

TEST(Assets, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/manifest.json"), "application/json");
  // The extension is matched case-insensitively.
  EXPECT_EQ(content_type_for("/ICON.PNG"), "image/png");
  // A dot in a folder name is not taken as the file's extension.
  EXPECT_EQ(content_type_for("/dir.d/README"), "application/octet-stream");
}

TEST(Assets, TheProgramCarriesTheFrontEnd) {
  // These checks read the table compiled into the program, so they pin its manifest version and
  // the files it must contain.
  const auto table = embedded_assets();
  auto manifest = asset_bytes(table, "/manifest.json");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(*manifest, "{\n  \"version\": \"0.5.0\"\n}");
  auto page = asset_bytes(table, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("src=\"app.js\""), std::string::npos);
  // The page's modules come along, the boot among them.
  auto frame = asset_bytes(table, "/frame.js");
  ASSERT_TRUE(frame.has_value());
  EXPECT_NE(frame->find("get_boot_info"), std::string::npos);
  auto icon = asset_bytes(table, "/icon.png");
  ASSERT_TRUE(icon.has_value());
  // Bytes 1 to 3 of a PNG file are the letters PNG of its signature.
  EXPECT_EQ(icon->substr(1, 3), "PNG");
}

}  // namespace
}  // namespace zelt::shell
