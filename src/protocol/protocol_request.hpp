#pragma once
// Answers one request of the program's URI scheme "zelt-marovin": cached audio under "audio/",
// the signed-in user's documents under "doc/", and the installed web-UI bundle under
// "webui/<version>/" and every other path. One byte range per request. The answer's body is a
// short text or a slice of an open file that the caller streams; nothing is read into memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

// Bytes [offset, offset + length) of an open file.
struct FileSlice {
  UniqueFd fd;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Reads the slice's next bytes into buf (at most size), advancing it; 0 once it is done. A read
// error, or a file that ends before the slice does (it shrank meanwhile), is an error: the load
// must fail rather than pass off the bytes read so far as the file.
Result<std::size_t> read_slice(FileSlice& slice, char* buf, std::size_t size);

struct ProtocolResponse {
  int status = 200;
  // In the order they are sent, Content-Type and Content-Length among them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;               // the text of an answer without a file
  std::optional<FileSlice> file;  // the body, when set
};

// The Range header's value when it may be used: only tabs and printable ASCII.
std::optional<std::string_view> usable_range_header(std::string_view value);

// The answer for the request path (escapes undecoded, query removed) and its Range value.
// docs_dir is the signed-in account's documents folder, which "doc/..." is served from; the
// bundle is served only while server_url names the service that offered it.
ProtocolResponse handle_protocol_request(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& docs_dir,
                                         std::string_view path,
                                         std::optional<std::string_view> range,
                                         std::string_view server_url);

// A status with a short text, for 404 and 500 answers.
ProtocolResponse plain_response(int status, std::string text);

}  // namespace zelt
