/*
 * Uploads a library document's stored original as a multipart POST. api_upload_doc checks the
 * account's token and the entry's id and extension, then reads the whole file at "<docs
 * dir>/<id>.<ext>" into memory with read_original. It builds the form parts (title, author,
 * optional category, and the file, typed by upload_content_type) and sends them through the shared
 * HTTP client. The doc id from the parsed reply is the result.
 */
#include "api/doc_upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "api/api.hpp"
#include "api/cloud_account.hpp"
#include "api/cloud_docs.hpp"
#include "api/linked_id.hpp"
#include "api/server_doc.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"

namespace zelt {

namespace {

std::string errno_message(int err) {
  // generic_category gives the standard message text for an errno value.
  return std::error_code(err, std::generic_category()).message();
}

// The whole stored original; files over the limit are refused before a byte is read.
Result<std::string> read_original(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program executed meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_message(errno));
  // Closes the descriptor on every return path below, errors included.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno_message(errno));
  // A directory reports EISDIR's message; any other non-regular file reports EINVAL's.
  if (!S_ISREG(st.st_mode)) return fail(errno_message(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  // A file of exactly 1 GiB still passes; one byte more is refused unread.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCloudFileBytes) return fail("file_too_large");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_message(errno));
    }
    // The file may have grown since fstat, so the limit is enforced again as bytes arrive.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxCloudFileBytes)
      return fail("file_too_large");
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string upload_content_type(std::string_view file_name) {
  // "Report.Tar.PDF" yields "pdf"; a name without a dot uses the whole name, and "notes." yields
  // an empty extension, which falls back to octet-stream.
  const auto dot = file_name.rfind('.');
  std::string ext(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"txt", "text/plain"},
      {"md", "text/plain"},
      {"fb2", "application/xml"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"rtf", "application/rtf"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"epub", "application/epub+zip"},
  };
  for (const auto& [known, type] : kTypes)
    if (ext == known) return std::string(type);
  return "application/octet-stream";
}

Result<std::int64_t> api_upload_doc(AppState& state, const CloudAccount& account,
                                    const DocMeta& meta) {
  const std::optional<std::string>& token = account.token;
  if (!token) return fail("not_logged_in");
  // A damaged index entry must not send a file from outside the documents folder.
  if (!plain_file_component(meta.id) || !plain_file_component(meta.ext)) return fail("not_found");
  ZELT_TRY(std::string bytes,
           read_original(state.docs_dir_of(account.library) / (meta.id + "." + meta.ext)));

  HttpRequest request = api_http_request(
      HttpMethod::Post, build_api_url(account.server_url, "docs", token), token, nullptr);
  request.multipart.push_back(MultipartPart{"title", meta.title, std::nullopt, std::nullopt});
  request.multipart.push_back(MultipartPart{"author", meta.author, std::nullopt, std::nullopt});
  if (meta.category_id) {
    // The field is left out entirely, not sent empty, when read_linked_id gives no number.
    if (auto linked = read_linked_id(*meta.category_id)) {
      request.multipart.push_back(
          MultipartPart{"category_id", std::to_string(*linked), std::nullopt, std::nullopt});
    }
  }
  // Rebuilt from the same id and extension as the path read above.
  const std::string file_name = meta.id + "." + meta.ext;
  request.multipart.push_back(
      MultipartPart{"file", std::move(bytes), file_name, upload_content_type(file_name)});

  ZELT_TRY(auto client, shared_http_client(state.api_client));
  // Any send error is returned unchanged through ZELT_TRY.
  ZELT_TRY(auto body, api_send(client, request));
  ZELT_TRY(auto reply, read_doc_route_reply(body));
  // A document linked to 0 could never be uploaded again: a reply without an id is a failure.
  if (reply.doc.id == 0) return fail(json_missing_field("id"));
  return reply.doc.id;
}

}  // namespace zelt
