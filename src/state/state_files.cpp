#include "state/state_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"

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

Result<std::optional<std::string>> read_stored_file(const fs::path& path) {
  auto failed = [&path](int err) {
    return fail("cannot read " + path.string() + ": " + errno_text(err));
  };
  auto missing = [](int err) { return err == ENOENT || err == ENOTDIR; };
  // Looked at before it is opened: a pipe under the name is no file to wait on.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (missing(errno)) return std::nullopt;
    return failed(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (missing(errno)) return std::nullopt;
    return failed(errno);
  }
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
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

void keep_previous_copy(const fs::path& path, const fs::path& copy) {
  fs::path fresh = copy;
  fresh += ".tmp";
  ::unlink(fresh.c_str());  // a link left by a killed save
  if (::link(path.c_str(), fresh.c_str()) != 0) return;
  if (::rename(fresh.c_str(), copy.c_str()) != 0) ::unlink(fresh.c_str());
}

namespace {

// The links of a save of several files, beside each target (replace_together).
constexpr std::string_view kNewRecord = ".new.tmp";
constexpr std::string_view kOldRecord = ".old.tmp";

fs::path record_of(const fs::path& target, std::string_view kind) {
  fs::path record = target;
  record += kind;
  return record;
}

// The targets of the links of `kind` in `dir`.
std::vector<fs::path> recorded_targets(const fs::path& dir, std::string_view kind) {
  std::vector<fs::path> targets;
  for (const fs::path& p : entries_of_kind(dir, fs::file_type::regular)) {
    const std::string name = p.filename().string();
    if (name.size() > kind.size() && name.ends_with(kind))
      targets.push_back(dir / name.substr(0, name.size() - kind.size()));
  }
  return targets;
}

Status failed(int err, const std::string& what) {
  return fail(what + ": " + errno_text(err));
}

// A name already gone counts as removed.
Status remove_name(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  const int err = errno;
  return failed(err, "cannot remove " + path.string());
}

Status link_record(const fs::path& file, const fs::path& record) {
  if (::link(file.c_str(), record.c_str()) == 0) return {};
  const int err = errno;
  return failed(err, "cannot link " + file.string() + " to " + record.string());
}

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_save_record(std::string_view name) {
  return name.ends_with(kNewRecord) || name.ends_with(kOldRecord);
}

Status finish_interrupted_save(const fs::path& dir) {
  const std::vector<fs::path> targets = recorded_targets(dir, kNewRecord);
  auto holds_new = [](const fs::path& t) { return same_file(t, record_of(t, kNewRecord)); };
  // The renames go in order after every link is made: the save was complete when every target
  // holds its new file.
  if (!std::all_of(targets.begin(), targets.end(), holds_new)) {
    for (const fs::path& target : targets) {
      if (!holds_new(target)) continue;  // not replaced, or put back already
      const fs::path earlier = record_of(target, kOldRecord);
      // A target replaced without its earlier file kept had none: the save made it.
      if (is_free_name(earlier)) {
        ZELT_TRY_STATUS(remove_name(target));
      } else if (::rename(earlier.c_str(), target.c_str()) != 0) {
        const int err = errno;
        return failed(err, "cannot put back " + target.string());
      }
    }
  }
  // An earlier file's link is made after the new file's and removed before it: alone, it records
  // nothing.
  for (const fs::path& target : recorded_targets(dir, kOldRecord))
    ZELT_TRY_STATUS(remove_name(record_of(target, kOldRecord)));
  for (const fs::path& target : targets)
    ZELT_TRY_STATUS(remove_name(record_of(target, kNewRecord)));
  return {};
}

Status replace_together(std::vector<PendingJsonFile>& files) {
  if (files.empty()) return {};
  if (files.size() == 1) return files.front().commit();  // one rename is whole by itself
  const fs::path dir = files.front().target().parent_path();
  // The links of an earlier save that could not put its files back would mix with these.
  ZELT_TRY_STATUS(finish_interrupted_save(dir));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& target = files[i].target();
    Status kept = link_record(with_json_tmp_extension(target), record_of(target, kNewRecord));
    // The last rename completes the save: the file it replaces is never put back.
    if (kept && i + 1 < files.size() && !is_free_name(target))
      kept = link_record(target, record_of(target, kOldRecord));
    if (!kept) {
      (void)finish_interrupted_save(dir);  // nothing is renamed yet: only the links go
      return kept;
    }
  }
  for (PendingJsonFile& file : files) {
    if (Status renamed = file.commit(); !renamed) {
      if (Status undone = finish_interrupted_save(dir); !undone)
        return fail(renamed.error() + "; " + undone.error());
      return renamed;
    }
  }
  (void)finish_interrupted_save(dir);  // complete: only the links go
  return {};
}

}  // namespace zelt
