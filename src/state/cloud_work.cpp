#include "state/cloud_work.hpp"

#include <algorithm>
#include <utility>

#include "state/app_state.hpp"
#include "state/library_index.hpp"
#include "util/unicode.hpp"

namespace zelt {
namespace {

bool same_ascii_folded(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

CloudWorkTicket CloudWorkTicket::upload(AppState& state, const std::string& library,
                                        const DocMeta& sent) {
  auto work = state.cloud_work.lock();
  const std::uint64_t ticket = work->next_ticket++;
  work->uploads.push_back({ticket, library, sent.title, sent.author, sent.ext, sent.size});
  return CloudWorkTicket(&state, ticket);
}

CloudWorkTicket CloudWorkTicket::cloud_delete(AppState& state, const std::string& library,
                                              std::int64_t remote_id) {
  auto work = state.cloud_work.lock();
  const std::uint64_t ticket = work->next_ticket++;
  work->deletes.push_back({ticket, library, remote_id});
  return CloudWorkTicket(&state, ticket);
}

CloudWorkTicket::CloudWorkTicket(CloudWorkTicket&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), ticket_(other.ticket_) {}

CloudWorkTicket::~CloudWorkTicket() {
  if (state_ == nullptr) return;
  auto work = state_->cloud_work.lock();
  std::erase_if(work->uploads, [&](const CloudWork::Upload& u) { return u.ticket == ticket_; });
  std::erase_if(work->deletes, [&](const CloudWork::Delete& d) { return d.ticket == ticket_; });
}

bool cloud_copy_in_flight(AppState& state, const std::string& library, const CloudCopy& copy) {
  auto work = state.cloud_work.lock();
  for (const CloudWork::Delete& d : work->deletes)
    if (d.library == library && d.remote_id == copy.id) return true;
  for (const CloudWork::Upload& u : work->uploads) {
    if (u.library == library && copy.size && *copy.size >= 0 &&
        static_cast<std::uint64_t>(*copy.size) == u.size && same_ascii_folded(copy.ext, u.ext) &&
        trim(copy.title) == trim(u.title) && trim(copy.author) == trim(u.author)) {
      return true;
    }
  }
  return false;
}

}  // namespace zelt
