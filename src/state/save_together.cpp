#include "state/save_together.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "util/errno_text.hpp"
#include "util/folder_listing.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordName = "save-record.tmp";
// The name a file a save replaces is kept under: "<target>.old.tmp", or "<target>.<n>.old.tmp"
// when something a start cannot remove (a folder with files in it) stands there.
constexpr std::string_view kOldLink = ".old.tmp";
// An earlier version's links of a save's new files: names only, removed like the others.
constexpr std::string_view kNewLink = ".new.tmp";
constexpr int kLinkNames = 8;

// One target of a save as its record names it. A file is named by the SHA-256 of its bytes,
// which a copy of the data directory keeps, as it does not keep inode numbers.
struct RecordedTarget {
  std::string name;
  std::string fresh;                   // the new file's digest
  std::optional<std::string> earlier;  // the replaced file's; none when the save makes the target,
                                       // "" when it is no regular file (left as it stands)
  std::string link;                    // where `earlier` is kept; empty for the last target
};

struct SaveRecord {
  std::vector<RecordedTarget> targets;
};

auto failed(int err, const std::string& what) {
  return fail(what + ": " + errno_text(err));
}

// What stands under `path` (not following a link), or none when nothing does.
Result<std::optional<struct stat>> look(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return st;
  if (errno == ENOENT) return std::nullopt;
  const int err = errno;
  return failed(err, "cannot look at " + path.string());
}

// A name already gone counts as removed.
Status remove_name(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  const int err = errno;
  return failed(err, "cannot remove " + path.string());
}

// A folder goes only when empty: what a user keeps in one is never removed on its name alone.
Status remove_stray(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    (void)::rmdir(path.c_str());
    return {};
  }
  return remove_name(path);
}

Result<std::string> read_all(int fd, const fs::path& path) {
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      return failed(err, "cannot read " + path.string());
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// The bytes of the regular file under `path` (not following a link); none when nothing, or
// something else, stands there. Only an error of the system is a failure.
Result<std::optional<std::string>> regular_file_text(const fs::path& path) {
  // Not blocking on a pipe someone left under the name.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    const int err = errno;
    return failed(err, "cannot read " + path.string());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    return failed(err, "cannot read " + path.string());
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return read_all(fd.get(), path);
}

// The SHA-256 of the regular file under `path`, in hex; none as regular_file_text.
Result<std::optional<std::string>> digest_of(const fs::path& path) {
  ZELT_TRY(const auto text, regular_file_text(path));
  if (!text) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text->data(), text->size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return fail("cannot digest " + path.string());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The record as written by write_record; none when it is missing or anything else stands there
// (a name proves nothing). Only an error of the system is a failure.
Result<std::optional<SaveRecord>> read_record(const fs::path& dir) {
  ZELT_TRY(const auto text, regular_file_text(dir / kRecordName));
  if (!text) return std::nullopt;
  // A record cut short (a save killed while writing it, before any rename) reads as none.
  auto json = parse_json_strict(*text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto targets = json->find("targets");
  if (targets == json->end() || !targets->is_array()) return std::nullopt;
  SaveRecord record;
  for (const Json& t : *targets) {
    if (!t.is_object()) return std::nullopt;
    const auto name = t.find("name"), fresh = t.find("new"), earlier = t.find("old"),
               link = t.find("oldLink");
    if (name == t.end() || !name->is_string() || fresh == t.end() || !fresh->is_string() ||
        earlier == t.end() || !(earlier->is_null() || earlier->is_string()) || link == t.end() ||
        !(link->is_null() || link->is_string()))
      return std::nullopt;
    RecordedTarget target;
    target.name = name->get<std::string>();
    target.fresh = fresh->get<std::string>();
    if (earlier->is_string()) target.earlier = earlier->get<std::string>();
    if (link->is_string()) target.link = link->get<std::string>();
    // Only the state files a save writes, never the data directory's lock or another name; and
    // only the target's own link.
    if (!is_plain_name(target.name) || !target.name.ends_with(".json")) return std::nullopt;
    if (!target.link.empty() &&
        (!is_plain_name(target.link) || !target.link.starts_with(target.name + ".") ||
         !target.link.ends_with(kOldLink)))
      return std::nullopt;
    record.targets.push_back(std::move(target));
  }
  return record;
}

Json record_json(const SaveRecord& record) {
  Json targets = Json::array();
  for (const RecordedTarget& t : record.targets) {
    targets.push_back({{"name", t.name},
                       {"new", t.fresh},
                       {"old", t.earlier ? Json(*t.earlier) : Json(nullptr)},
                       {"oldLink", t.link.empty() ? Json(nullptr) : Json(t.link)}});
  }
  return {{"targets", std::move(targets)}};
}

// Written whole and flushed before any rename, so that a start after a crash finds it. Answers
// false, writing nothing, when something a start could not remove holds its name.
Result<bool> write_record(const fs::path& dir, const SaveRecord& record) {
  const fs::path path = dir / kRecordName;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EEXIST) return false;
    const int err = errno;
    return failed(err, "cannot create " + path.string());
  }
  const std::string json = to_pretty_json(record_json(record));
  std::string_view text = json;
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno, "cannot write " + path.string());
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL)
    return failed(errno, "cannot write " + path.string());
  if (::close(fd.release()) != 0) return failed(errno, "cannot write " + path.string());
  return true;
}

// Whether the file under `name` is a regular file of that digest.
Result<bool> holds(const fs::path& dir, const std::string& name, const std::string& digest) {
  ZELT_TRY(const auto found, digest_of(dir / name));
  return found && *found == digest;
}

// Whether the recorded save is finished: every target holds its new file. The renames go in
// order after the record is flushed, and a save answered as done had made them all; a record
// that stays after that (its removal failed) is settled before any later save changes a target,
// so that this answer never turns.
Result<bool> save_finished(const fs::path& dir, const SaveRecord& record) {
  for (const RecordedTarget& t : record.targets) {
    ZELT_TRY(const bool replaced, holds(dir, t.name, t.fresh));
    if (!replaced) return false;
  }
  return true;
}

// A finished save changes nothing; else the targets it replaced get their earlier files back. A
// file standing where the record does not place it is left as it is. Answers whether the save
// was finished.
Result<bool> settle(const fs::path& dir, const SaveRecord& record) {
  ZELT_TRY(const bool finished, save_finished(dir, record));
  if (finished) return true;
  for (const RecordedTarget& t : record.targets) {
    ZELT_TRY(const bool replaced, holds(dir, t.name, t.fresh));
    if (!replaced) continue;  // not replaced, or put back already
    const fs::path target = dir / t.name;
    if (!t.earlier) {
      ZELT_TRY_STATUS(remove_name(target));  // the save made it
      continue;
    }
    if (t.earlier->empty() || t.link.empty()) continue;
    ZELT_TRY(const bool kept, holds(dir, t.link, *t.earlier));
    if (kept && ::rename((dir / t.link).c_str(), target.c_str()) != 0) {
      const int err = errno;
      return failed(err, "cannot put back " + target.string());
    }
  }
  return false;
}

// Every name of a save's links in `dir`, listed whole before any goes; a listing the system
// fails is answered, and the record stays to name them.
Result<std::vector<fs::path>> link_names(const fs::path& dir) {
  ZELT_TRY(const std::vector<FolderEntry> entries, list_folder(dir));
  std::vector<fs::path> out;
  for (const FolderEntry& e : entries)
    if (e.name.ends_with(kOldLink) || e.name.ends_with(kNewLink)) out.push_back(dir / e.name);
  return out;
}

// A file system without links (EPERM on vfat and exFAT, EOPNOTSUPP or ENOSYS on some network
// and FUSE ones) or a file at its limit of links: no record can be made, and the disk is fine.
bool makes_no_links(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

// Links each file the save replaces (but the last's) and writes the record. Answers false, with
// nothing left, where no record can be made; a system error fails, with nothing left either.
Result<bool> record_save(const fs::path& dir, std::vector<PendingJsonFile>& files) {
  SaveRecord record;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& target = files[i].target();
    RecordedTarget t;
    t.name = target.filename().string();
    const fs::path written = with_json_tmp_extension(target);
    ZELT_TRY(const auto fresh, digest_of(written));
    if (!fresh) return failed(ENOENT, "cannot read " + written.string());
    t.fresh = *fresh;
    ZELT_TRY(const auto earlier, look(target));
    if (earlier) {
      // Something other than a file (a folder, a link) is never put back nor removed.
      t.earlier = std::string();
      if (S_ISREG(earlier->st_mode)) {
        ZELT_TRY(const auto digest, digest_of(target));
        t.earlier = digest.value_or("");
      }
    }
    // The last rename completes the save: the file it replaces is never put back.
    const bool kept = t.earlier && !t.earlier->empty() && i + 1 < files.size();
    for (int n = 0; kept && t.link.empty(); ++n) {
      if (n == kLinkNames) return false;
      const std::string link =
          t.name + (n == 0 ? std::string() : "." + std::to_string(n)) + std::string(kOldLink);
      if (::link(target.c_str(), (dir / link).c_str()) == 0) {
        t.link = link;
      } else if (errno != EEXIST) {
        const int err = errno;
        if (makes_no_links(err)) return false;
        return failed(err, "cannot link " + target.string() + " to " + (dir / link).string());
      }
    }
    record.targets.push_back(std::move(t));
  }
  return write_record(dir, record);
}

// Without links the files a save replaces cannot be kept to be put back, and the renames go in
// order as before the record existed. What is lost there: a save killed between two renames, or
// whose later rename fails (answered), keeps the targets already replaced; the caller's order
// makes each such state a whole one (a session signed out before the new server).
Status rename_in_order(std::vector<PendingJsonFile>& files) {
  for (PendingJsonFile& file : files) ZELT_TRY_STATUS(file.commit());
  return {};
}

// The record's names go: the links before the record, since a record without its links still
// settles nothing wrongly.
Status remove_record_names(const fs::path& dir) {
  ZELT_TRY(const std::vector<fs::path> links, link_names(dir));
  for (const fs::path& name : links) ZELT_TRY_STATUS(remove_stray(name));
  return remove_stray(dir / kRecordName);
}

// Settles the record in `dir`: whether it names a finished save (none there: not finished).
Result<bool> settle_record(const fs::path& dir) {
  ZELT_TRY(const auto record, read_record(dir));
  if (!record) return false;
  return settle(dir, *record);
}

}  // namespace

bool is_save_record(std::string_view name) {
  return name == kRecordName || name.ends_with(kOldLink) || name.ends_with(kNewLink);
}

Status finish_interrupted_save(const fs::path& dir) {
  ZELT_TRY_STATUS(settle_record(dir));
  return remove_record_names(dir);
}

Status replace_together(std::vector<PendingJsonFile>& files) {
  if (files.empty()) return {};
  const fs::path dir = files.front().target().parent_path();
  // An earlier save's record first, which may name these files (a later change would make a
  // finished save look half done), or stray names in the way of this one's links.
  ZELT_TRY_STATUS(finish_interrupted_save(dir));
  if (files.size() == 1) return files.front().commit();  // one rename is whole by itself
  Result<bool> recorded = record_save(dir, files);
  if (!recorded || !*recorded) {
    (void)finish_interrupted_save(dir);  // nothing is renamed yet: only the links go
    if (!recorded) return fail(std::move(recorded.error()));
    return rename_in_order(files);
  }
  for (PendingJsonFile& file : files) {
    if (Status renamed = file.commit(); !renamed) {
      // The same answer as a later start's: where every target already holds its new file (a
      // rename that failed over a file of the same text), the save is finished and done.
      Result<bool> finished = settle_record(dir);
      if (finished && *finished) {
        (void)remove_record_names(dir);
        return {};
      }
      Status undone = finished ? remove_record_names(dir) : fail(std::move(finished.error()));
      if (!undone) return fail(renamed.error() + "; " + undone.error());
      return renamed;
    }
  }
  // Done, and answered so whether or not the names go now: a record left here names a finished
  // save, which the next save or start settles without changing a file.
  (void)finish_interrupted_save(dir);
  return {};
}

}  // namespace zelt
