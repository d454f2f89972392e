/*
 * Writes each letter as a pretty-printed JSON file in the outbox and echoes it on stdout, and
 * reads the outbox back as an array. File names begin with the wall-clock time in nanoseconds,
 * zero-padded to 20 digits, so sorting the names sorts the letters by time.
 */
#include "letters.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "crypto.hpp"
#include "files.hpp"

namespace devsvc {

bool send_letter(const Context& ctx, const Letter& letter) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char name[64];
  // Zero padding keeps the names sortable as text: time 1 becomes "00000000000000000001-…". The
  // random hex tells apart two letters from the same nanosecond.
  std::snprintf(name, sizeof name, "%020lld-%s.json", static_cast<long long>(ns),
                random_hex(4).c_str());
  const json record{
      {"to", letter.to}, {"subject", letter.subject}, {"body", letter.body}, {"link", letter.link}};
  // When the file cannot be written, nothing is printed and the caller sees false.
  if (!write_file_atomic(ctx.outbox_dir() / name, record.dump(2) + "\n")) return false;
  std::printf("letter to %s: %s\n%s\n", letter.to.c_str(), letter.subject.c_str(),
              letter.link.c_str());
  // Flushed so that a process reading piped stdout sees the link at once.
  std::fflush(stdout);
  return true;
}

json read_outbox(const Context& ctx) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error_code overload turns a missing outbox into an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(ctx.outbox_dir(), ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  json letters = json::array();
  for (const auto& file : files) {
    auto text = read_file(file);
    if (!text) continue;
    // Parsing with exceptions off yields a discarded value for bad text, and is_object then skips
    // it, just as an unreadable file is skipped.
    json letter = json::parse(*text, nullptr, false);
    if (letter.is_object()) letters.push_back(std::move(letter));
  }
  return letters;
}

}  // namespace devsvc
