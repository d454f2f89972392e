#pragma once
// The cloud work the program has under way: uploads whose reply has not come, and deletes of
// cloud copies whose reply has not come. Until each ends, its copy is offered nowhere: the
// service may list an upload's copy before it answers (the answer links it), and a copy being
// deleted must not come back as a new document. The page's own note of it dies with a reload or
// a sign-out; this one lives as long as the work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt {

class AppState;
struct DocMeta;

struct CloudWork {
  struct Upload {
    std::uint64_t ticket = 0;
    std::string library;  // the account's library the upload links in
    // What the service records of the copy: the form's title and author, the file's extension
    // and length.
    std::string title;
    std::string author;
    std::string ext;
    std::uint64_t size = 0;
  };
  struct Delete {
    std::uint64_t ticket = 0;
    std::string library;
    std::int64_t remote_id = 0;
  };
  std::uint64_t next_ticket = 1;
  std::vector<Upload> uploads;
  std::vector<Delete> deletes;
};

// One piece of cloud work, noted in the state while this lives.
class CloudWorkTicket {
 public:
  // An upload of `sent`, a document of `library`.
  static CloudWorkTicket upload(AppState& state, const std::string& library, const DocMeta& sent);
  // A delete of the cloud copy `remote_id` of `library`'s account.
  static CloudWorkTicket cloud_delete(AppState& state, const std::string& library,
                                      std::int64_t remote_id);

  CloudWorkTicket(CloudWorkTicket&& other) noexcept;
  CloudWorkTicket& operator=(CloudWorkTicket&&) = delete;
  CloudWorkTicket(const CloudWorkTicket&) = delete;
  CloudWorkTicket& operator=(const CloudWorkTicket&) = delete;
  ~CloudWorkTicket();

 private:
  CloudWorkTicket(AppState* state, std::uint64_t ticket) : state_(state), ticket_(ticket) {}
  AppState* state_;
  std::uint64_t ticket_;
};

// The service's record of a cloud copy of `library`'s account, as much as the match needs.
struct CloudCopy {
  std::int64_t id = 0;
  std::string_view title;
  std::string_view author;
  std::string_view ext;
  std::optional<std::int64_t> size;
};

// Whether the copy may be one that cloud work under way makes or removes: a delete's by its id;
// an upload's, whose id comes only with its reply, by everything the service keeps of what was
// sent (title and author without surrounding White_Space characters, trimmed as the service and
// the page trim them; the extension in any case; the length). Another document of the same
// format and size is not taken for it.
bool cloud_copy_in_flight(AppState& state, const std::string& library, const CloudCopy& copy);

}  // namespace zelt
