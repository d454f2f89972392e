#include "state/state_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zelt {

namespace fs = std::filesystem;

Result<std::string> read_file_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return fail(ec ? ec.message() : std::string("not a regular file"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("read error");
  return text;
}

bool is_free_name(const fs::path& path) {
  std::error_code ec;
  // Not found is reported as an error too; anything else found or failing counts as taken.
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::optional<fs::path> set_aside_unreadable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Earlier bad copies are kept too: each may be the only record of a library.
  constexpr int kMaxCopies = 100;
  for (int n = 0; n < kMaxCopies; ++n) {
    fs::path aside = path;
    aside += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    if (!is_free_name(aside)) continue;
    fs::rename(path, aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<fs::path> entries_of_kind(const fs::path& dir, fs::file_type kind) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() == kind && !entry_ec) out.push_back(it->path());
  }
  return out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void keep_previous_copy(const fs::path& path, const fs::path& copy) {
  fs::path fresh = copy;
  fresh += ".tmp";
  ::unlink(fresh.c_str());  // a link left by a killed save
  if (::link(path.c_str(), fresh.c_str()) != 0) return;
  if (::rename(fresh.c_str(), copy.c_str()) != 0) ::unlink(fresh.c_str());
}

Status replace_together(std::vector<PendingJsonFile>& files) {
  struct Replaced {
    fs::path target;
    fs::path earlier;  // where the file it replaced is kept; empty when there was none
    bool existed = false;
  };
  std::vector<Replaced> done;
  auto drop_kept = [](const Replaced& r) {
    if (!r.earlier.empty()) ::unlink(r.earlier.c_str());
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    Replaced r{files[i].target(), {}, !is_free_name(files[i].target())};
    // The last rename has nothing after it that could fail: nothing to keep for it.
    if (r.existed && i + 1 < files.size()) {
      fs::path earlier = r.target;
      earlier += ".old.tmp";
      ::unlink(earlier.c_str());
      if (::link(r.target.c_str(), earlier.c_str()) == 0) r.earlier = std::move(earlier);
    }
    if (Status renamed = files[i].commit(); !renamed) {
      drop_kept(r);
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!it->earlier.empty()) {
          ::rename(it->earlier.c_str(), it->target.c_str());
        } else if (!it->existed) {
          ::unlink(it->target.c_str());  // this save made it
        }
      }
      return renamed;
    }
    done.push_back(std::move(r));
  }
  for (const Replaced& r : done) drop_kept(r);
  return {};
}

}  // namespace zelt
