// Fuzzes the path resolver of the program's scheme against a real folder tree with links that
// lead out of their folders: whatever the path, a file that is served lies beneath the folder of
// its route (checked on the open descriptor itself), and paths are answered 404 otherwise.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "protocol/protocol_request.hpp"
#include "protocol/scheme_path.hpp"
#include "webui/webui_pointer.hpp"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// data/ holds the three routes' folders; links in each point inside, out, and at absolute paths.
struct Tree {
  fs::path root;
  fs::path data;
  Tree() {
    char pattern[] = "/tmp/zelt-fuzz-scheme-XXXXXX";
    root = fs::canonical(mkdtemp(pattern));
    data = root / "data";
    put(root / "secret.txt", "secret");
    put(data / "settings.json", "{}");
    put(data / "audio" / "a.ogg", "audio");
    put(data / "docs" / "0" / "d.txt", "doc");
    put(data / "webui" / "1.0" / "index.html", "<p>");
    put(data / "webui" / "1.0" / "js" / "app.js", "x");
    zelt::write_webui_pointer(zelt::webui_pointer_path(data), {"1.0", "", "https://service.test"});
    for (const fs::path& dir : {data / "audio", data / "docs" / "0", data / "webui" / "1.0"}) {
      fs::create_symlink("../settings.json", dir / "up");
      fs::create_symlink(root / "secret.txt", dir / "abs");
      fs::create_symlink("/etc", dir / "etc");
      fs::create_symlink(".", dir / "self");
      fs::create_symlink("..", dir / "parent");
    }
    fs::create_symlink("a.ogg", data / "audio" / "near");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

std::string real_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  return fs::read_symlink(link, ec).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const Tree& t = tree();
  auto route = zelt::route_scheme_path(path);
  auto answer = zelt::handle_protocol_request(t.data, t.data / "docs" / "0", path, std::nullopt,
                                              "https://service.test");
  if (!answer.file) {
    check(answer.status == 404);
    return 0;
  }
  check(route.has_value());
  check(route->relative.find("..") == std::string::npos);
  fs::path base;
  switch (route->route) {
    case zelt::SchemeRoute::Audio:
      base = t.data / "audio";
      break;
    case zelt::SchemeRoute::Doc:
      base = t.data / "docs" / "0";
      break;
    case zelt::SchemeRoute::Bundle:
      base = t.data / "webui" / "1.0";
      break;
  }
  const std::string served = real_path(answer.file->fd.get());
  check(served.starts_with(base.string() + "/"));
  return 0;
}
