#include "protocol/protocol_request.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/byte_range.hpp"
#include "protocol/open_beneath.hpp"
#include "protocol/page_policy.hpp"
#include "protocol/scheme_path.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

constexpr std::string_view kTextType = "text/plain; charset=utf-8";
// A bundle page larger than this gets the policy without hashes: its inline scripts do not run.
constexpr std::uint64_t kMaxHashedPage = 1024 * 1024;

// The policy of a bundle page, from the inline scripts of the file being served.
std::string bundle_page_policy(int fd, std::uint64_t size) {
  if (size > kMaxHashedPage) return std::string(kPagePolicy);
  std::string html(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < html.size()) {
    const ssize_t got = ::pread(fd, html.data() + done, html.size() - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string(kPagePolicy);
    done += static_cast<std::size_t>(got);
  }
  return page_policy_for(html);
}

ProtocolResponse not_found() {
  return plain_response(404, "not found");
}

}  // namespace

std::optional<std::string_view> usable_range_header(std::string_view value) {
  const bool printable = std::ranges::all_of(value, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7e);
  });
  if (!printable) return std::nullopt;
  return value;
}

Result<std::size_t> read_slice(FileSlice& slice, char* buf, std::size_t size) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, slice.length));
  if (want == 0) return std::size_t{0};
  ssize_t got = -1;
  do {
    got = ::pread(slice.fd.get(), buf, want, static_cast<off_t>(slice.offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(std::strerror(errno));
  if (got == 0) return fail("the file ended early");
  slice.offset += static_cast<std::uint64_t>(got);
  slice.length -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

ProtocolResponse plain_response(int status, std::string text) {
  ProtocolResponse r;
  r.status = status;
  // The embedded front end fetches audio across origins and must be able to read a 404.
  r.headers = {{"Access-Control-Allow-Origin", std::string(kFrontEndOrigin)},
               {"Content-Type", std::string(kTextType)},
               {"Content-Length", std::to_string(text.size())},
               {"X-Content-Type-Options", "nosniff"}};
  r.body = std::move(text);
  return r;
}

ProtocolResponse handle_protocol_request(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& docs_dir,
                                         std::string_view path,
                                         std::optional<std::string_view> range,
                                         std::string_view server_url) {
  const auto target = route_scheme_path(path);
  if (!target) return not_found();

  Result<OpenedFile> opened = fail("not found");
  switch (target->route) {
    case SchemeRoute::Doc:
      opened = open_regular_beneath(docs_dir, target->relative);
      break;
    case SchemeRoute::Audio:
      opened = open_regular_beneath(data_dir / "audio", target->relative);
      break;
    case SchemeRoute::Bundle: {
      // An update may record a new bundle and remove this one between the record's reading and
      // the file's opening: a second look then finds the new one.
      std::optional<std::filesystem::path> tried;
      for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
        auto dir = installed_webui_dir(data_dir, server_url);
        if (!dir || dir == tried) continue;
        opened = open_regular_beneath(*dir, target->relative);
        tried = std::move(dir);
      }
      break;
    }
  }
  // Type and size come from the file that was opened, so a file replaced meanwhile cannot pair
  // one file's size with another's bytes.
  if (!opened) return not_found();
  const ByteRange slice = resolve_range(range, opened->size);

  const bool data = target->route != SchemeRoute::Bundle;
  std::string type(mime_for_extension(target->type_name));
  if (data && is_active_type(type)) type = kTextType;
  std::string policy(data ? kDataPolicy : kPagePolicy);
  if (!data && type.starts_with("text/html"))
    policy = bundle_page_policy(opened->fd.get(), opened->size);

  ProtocolResponse r;
  r.status = slice.partial ? 206 : 200;
  if (data) r.headers.emplace_back("Access-Control-Allow-Origin", kFrontEndOrigin);
  r.headers.emplace_back("Content-Type", std::move(type));
  r.headers.emplace_back("Content-Length", std::to_string(slice.length));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Cache-Control", "no-cache");
  if (slice.partial)
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(slice.first) + "-" +
                                                std::to_string(slice.last()) + "/" +
                                                std::to_string(opened->size));
  r.headers.emplace_back("Content-Security-Policy", std::move(policy));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.file = FileSlice{std::move(opened->fd), slice.first, slice.length};
  return r;
}

}  // namespace zelt
