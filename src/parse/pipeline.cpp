#include "parse/pipeline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "chunker/clean.hpp"
#include "chunker/sentences.hpp"
#include "parse/block_chunks.hpp"
#include "parse/decode.hpp"
#include "parse/doc_legacy_reader.hpp"
#include "parse/docx_reader.hpp"
#include "parse/epub_reader.hpp"
#include "parse/fb2_reader.hpp"
#include "parse/html_reader.hpp"
#include "parse/odt_reader.hpp"
#include "parse/plain_text.hpp"
#include "parse/rtf_reader.hpp"
#include "pdf/pdf_reader.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

// The name's last dot, unless it is the name's first character.
std::size_t stem_end(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string::npos;
  return dot;
}

auto read_error() {
  return fail(std::error_code(errno, std::generic_category()).message());
}

// The first `count` bytes of a file (fewer when it is shorter). Read with stdio so that a failed
// read (a folder, an I/O error) is told from the end of the file.
Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t count) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return read_error();
  std::string head(count, '\0');
  head.resize(std::fread(head.data(), 1, count, file.get()));
  if (std::ferror(file.get())) return read_error();
  return head;
}

std::uint8_t clamp_level(std::uint8_t level) {
  return std::clamp<std::uint8_t>(level, 1, 6);
}

Result<DocBlocks> read_blocks(const std::filesystem::path& path, const std::string& ext,
                              const std::string& title, const SkipConfig& skip) {
  const bool plain = ext == "txt" || ext == "log" || ext == "md";
  if (ext == "rtf") return parse_rtf_file(path, title);
  if (plain || ext == "fb2") {
    ZELT_TRY(std::string text, read_text_file(path));
    if (ext == "fb2") return parse_fb2(text, title);
    return parse_plain_text(std::move(text), title);
  }
  if (ext == "htm" || ext == "html" || ext == "xht" || ext == "xhtml") {
    ZELT_TRY(std::string text, read_text_file(path));
    HtmlBlocks html = parse_html_blocks(text);
    return DocBlocks{html.title.empty() ? title : std::move(html.title),
                     "",
                     std::move(html.blocks),
                     std::move(html.toc),
                     {}};
  }
  if (ext == "pdf") {
    ZELT_TRY_STATUS(check_format_head(path, ext));
    return parse_pdf(path, title, skip.headers);
  }
  if (ext == "odt") return parse_odt(path, title);
  if (ext == "doc") {
    // The converters turn anything into text: an empty file or plain words named .doc came back
    // as random bytes. Only a Word file (an OLE2 compound file) goes to them; Word's own "save as
    // .doc" of an RTF document goes to the RTF reader.
    ZELT_TRY(std::string head, read_file_head(path, 8));
    if (head == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
      return parse_doc_legacy(path, title);
    if (head.starts_with("{\\rtf")) {
      ZELT_TRY(std::string text, read_text_file(path));
      return parse_rtf(text, title);
    }
    return fail("doc_legacy_unsupported");
  }
  if (ext == "docx") return parse_docx(path, title);
  if (ext == "epub") return parse_epub(path, title);
  return fail("unsupported_format: ." + ext);
}

}  // namespace

Status check_format_head(const std::filesystem::path& path, const std::string& ext) {
  if (ext != "pdf") return {};
  // Without its header the library searches the whole file for objects (a gigabyte of zeros
  // took a minute and a half); readers allow the header this far in.
  constexpr std::size_t kHeaderWindow = 1024;
  ZELT_TRY(std::string head, read_file_head(path, kHeaderWindow));
  if (head.find("%PDF-") == std::string::npos) return fail("PDF error: not a PDF file");
  return {};
}

std::string file_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = stem_end(name);
  if (dot == std::string::npos) return "";
  return to_lower(utf8_lossy(std::string_view(name).substr(dot + 1)));
}

std::string default_title(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty()) return "doc";
  std::size_t dot = stem_end(name);
  return utf8_lossy(dot == std::string::npos ? name : name.substr(0, dot));
}

std::size_t TocKeyHash::operator()(const std::pair<std::string, std::uint32_t>& k) const {
  return std::hash<std::string>{}(k.first) * 31u + k.second;
}

bool insert_toc_key(TocKeySet& seen, const TocEntry& entry) {
  return seen.emplace(to_lower(entry.title), entry.chunk).second;
}

Result<ParsedDoc> parse_document(const std::filesystem::path& path, const SkipConfig& skip,
                                 std::uint64_t max_chunk_len) {
  const std::string ext = file_extension(path);
  const std::string fallback_title = default_title(path);
  ZELT_TRY(DocBlocks doc, read_blocks(path, ext, fallback_title, skip));
  // Cutting side by side holds the parts' chunk lists and the joined one at once. A PDF import
  // peaks earlier and far higher (its reading workers), so only its blocks are cut so.
  const unsigned threads = ext == "pdf" ? std::min(4u, std::thread::hardware_concurrency()) : 1;
  return chunk_doc_blocks(std::move(doc), fallback_title, skip, max_chunk_len, threads);
}

ParsedDoc chunk_doc_blocks(DocBlocks doc, const std::string& fallback_title, const SkipConfig& skip,
                           std::uint64_t max_chunk_len, unsigned threads) {
  const std::size_t max_len = chunk_length(max_chunk_len);
  drop_control_chars(doc.title);
  drop_control_chars(doc.author);
  ParsedDoc parsed;
  BlockChunks cut = chunk_blocks(doc.blocks, skip, max_len, threads);
  parsed.chunks = std::move(cut.chunks);
  const std::vector<std::uint32_t>& first_chunk = cut.first_chunk;

  TocKeySet seen;
  for (const BlockTocEntry& e : doc.toc) {
    TocEntry entry{clamp_level(e.level), e.title,
                   e.block < first_chunk.size() ? first_chunk[e.block] : 0u};
    if (insert_toc_key(seen, entry)) parsed.toc.push_back(std::move(entry));
  }

  parsed.title = trim(doc.title).empty() ? fallback_title : std::move(doc.title);
  parsed.author = std::move(doc.author);
  parsed.unreadable_pages = std::move(doc.unreadable_pages);
  return parsed;
}

}  // namespace zelt
