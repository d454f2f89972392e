// Whole-run import times and peak memory of parse_document next to the tools a user would pick
// instead (pdftotext for PDF, pandoc -t plain for the rest), on the same files in the same run.
//
// Usage: zelt_import_compare [--runs N] DIR
//        zelt_import_compare --invoke ZELT_INVOKE [--runs N] [--peer-runs N] [--no-peer]
//                            [--peer-max-mb M] [--min-mbps X] [--memory-factor F] DIR
//            (end to end: each of our runs is a whole `zelt-invoke import_doc` into a fresh data
//             directory, and the table gives MB of text a second and peak memory as a multiple
//             of the text over that of importing a one-line file; the targets are at least X
//             MB/s, default 40, and at most F times the text, default 3)
//        zelt_import_compare --parse FILE   (one import in this process, what each run execs:
//                                            parse time in ms, chunks, bytes of chunk text)
//        zelt_import_compare --digest FILE  (the same and a digest of the whole result, to check
//                                            that two builds import alike)
//
// Every run of either side is a fresh process started the same way (posix_spawn, output to
// /dev/null), so start-up costs count on both sides; the time is from spawn to exit, the CPU time
// the child's user and system time (all its threads) and the memory its ru_maxrss. Ours and the
// peer alternate, after one unmeasured warm-up run of each, and the table gives the medians.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/pipeline.hpp"
#include "state/settings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// FNV-1a over everything the import produces, so two builds can be checked for equal output.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::string_view bytes) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    add_number(bytes.size());
  }
  void add_number(std::uint64_t n) { add_raw(&n, sizeof n); }
  void add_raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

std::uint64_t digest(const zelt::ParsedDoc& doc) {
  Digest d;
  d.add(doc.title);
  d.add(doc.author);
  for (const zelt::TocEntry& e : doc.toc) {
    d.add_number(e.level);
    d.add(e.title);
    d.add_number(e.chunk);
  }
  for (const zelt::Chunk& c : doc.chunks) {
    d.add_number(c.i);
    d.add(c.text);
    d.add_number(c.skip);
    d.add_number(c.heading);
    for (const zelt::Omitted& o : c.omitted) {
      d.add_number(o.at);
      d.add_number(o.len);
      d.add(o.s);
      d.add(o.kind);
    }
  }
  return d.h;
}

int parse_one(const char* file, bool with_digest) {
  const zelt::Settings defaults;
  auto start = Clock::now();
  auto parsed = zelt::parse_document(file, defaults.skip, defaults.max_chunk_len);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", file, parsed.error().c_str());
    return 1;
  }
  std::size_t chars = 0;
  for (const zelt::Chunk& chunk : parsed->chunks) chars += chunk.text.size();
  std::printf("%.3f %zu %zu", ms, parsed->chunks.size(), chars);
  if (with_digest) std::printf(" %016llx", static_cast<unsigned long long>(digest(*parsed)));
  std::printf("\n");
  return 0;
}

struct Sample {
  bool ok = false;
  double wall_ms = 0, cpu_ms = 0;
  double rss_mib = 0;
  std::string out;  // what the child printed (ours only)
};

// Runs argv to completion; stdout goes to a pipe when `capture`, else to /dev/null.
Sample run(const std::vector<std::string>& argv, bool capture) {
  Sample sample;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (capture && pipe(pipe_fds) != 0) return sample;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t pid = 0;
  auto start = Clock::now();
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) close(pipe_fds[1]);
  if (rc != 0) {
    if (capture) close(pipe_fds[0]);
    return sample;
  }
  // The child's output is one short line, so reading after the wait cannot block it; reading
  // first keeps that true for longer output too.
  if (capture) {
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer.data(), buffer.size())) > 0)
      sample.out.append(buffer.data(), n);
    close(pipe_fds[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return sample;
  sample.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  auto tv_ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
  sample.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
  sample.rss_mib = usage.ru_maxrss / 1024.0;
  sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Target {
  double time_ratio;                     // ours/peer at most
  std::optional<double> mem_ratio;       // ours/peer at most, when there is one
  std::optional<double> cpu_ratio = {};  // ours/peer CPU time at most, when there is one
};

struct Entry {
  fs::path file;
  std::string format;
  std::vector<std::string> peer;  // empty: no peer
  std::string peer_name;
  std::optional<Target> target;
  std::vector<Sample> ours, theirs;
};

// The formats in table order, with their peer.
std::optional<Entry> entry_for(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  Entry e{file, ext, {}, "-", std::nullopt, {}, {}};
  if (ext == "pdf") {
    e.peer = {"pdftotext", file.string(), "-"};
    e.peer_name = "pdftotext";
    // Half again faster than the peer on a user's cores, at most a third more work in all.
    e.target = Target{0.6, 3.0, 1.3};
  } else if (ext == "docx" || ext == "odt" || ext == "epub" || ext == "fb2" || ext == "html" ||
             ext == "md" || ext == "rtf") {
    e.peer = {"pandoc", "-f", ext == "md" ? "markdown" : ext, "-t", "plain", file.string()};
    e.peer_name = "pandoc";
    e.target = Target{1.0 / 20, 1.0 / 10};
  } else if (ext != "txt") {
    return std::nullopt;
  }
  return e;
}

int format_rank(const std::string& format) {
  static const char* const kOrder[] = {"pdf",  "docx", "odt", "epub", "fb2",
                                       "html", "rtf",  "md",  "txt"};
  for (int i = 0; i < 9; ++i)
    if (format == kOrder[i]) return i;
  return 9;
}

std::vector<double> field(const std::vector<Sample>& samples, double Sample::*member) {
  std::vector<double> values;
  for (const Sample& s : samples)
    if (s.ok) values.push_back(s.*member);
  return values;
}

// The child's own parse time (first number it prints), without process start-up.
std::vector<double> inner_ms(const std::vector<Sample>& samples) {
  std::vector<double> values;
  for (const Sample& s : samples)
    if (s.ok) values.push_back(std::strtod(s.out.c_str(), nullptr));
  return values;
}

// The documents of a folder in table order; none (and a message) when it has none.
// Peers run only for files of at most `peer_max_mb` MB (0: any size), and none when `peers`
// is false.
std::vector<Entry> list_entries(const fs::path& dir, bool peers, double peer_max_mb = 0) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    if (!item.is_regular_file()) continue;
    if (auto e = entry_for(item.path())) {
      const bool too_large = peer_max_mb > 0 && item.file_size(ec) > peer_max_mb * 1e6;
      if (!peers || too_large) e->peer.clear();
      entries.push_back(std::move(*e));
    }
  }
  if (ec || entries.empty()) {
    std::fprintf(stderr, "no documents in %s\n", dir.c_str());
    return {};
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    int ra = format_rank(a.format), rb = format_rank(b.format);
    return ra != rb ? ra < rb : a.file.filename() < b.file.filename();
  });
  return entries;
}

struct InvokeOptions {
  std::string invoke;  // zelt-invoke
  int runs = 5;
  int peer_runs = -1;  // -1: as many as ours
  bool peers = true;
  double peer_max_mb = 0;  // > 0: no peer for larger files (pandoc takes gigabytes on them)
  double min_mbps = 40;
  double memory_factor = 3;
};

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One whole import through zelt-invoke into a data directory of its own, removed afterwards.
Sample run_invoke(const InvokeOptions& o, const fs::path& data_dir, const fs::path& file) {
  std::error_code ec;
  fs::remove_all(data_dir, ec);
  const std::string args = "{\"path\":" + json_quoted(fs::absolute(file, ec).string()) +
                           ",\"categoryId\":null,\"upload\":false}";
  Sample s = run({o.invoke, "--data-dir", data_dir.string(), "import_doc", args}, false);
  fs::remove_all(data_dir, ec);
  return s;
}

int compare_end_to_end(const fs::path& dir, const InvokeOptions& o, const std::string& self) {
  std::vector<Entry> entries = list_entries(dir, o.peers, o.peer_max_mb);
  if (entries.empty()) return 2;
  std::error_code ec;
  const fs::path data_dir = dir / ".bench-data";
  const fs::path idle_file = dir / ".bench-idle.txt";
  {
    std::FILE* f = std::fopen(idle_file.c_str(), "wb");
    if (f == nullptr) return 2;
    std::fputs("One line.\n", f);
    std::fclose(f);
  }
  std::vector<Sample> idle;
  for (int r = 0; r < 3; ++r) idle.push_back(run_invoke(o, data_dir, idle_file));
  fs::remove(idle_file, ec);
  const double idle_mib = median(field(idle, &Sample::rss_mib));
  const double idle_ms = median(field(idle, &Sample::wall_ms));
  const int peer_runs = !o.peers ? 0 : o.peer_runs < 0 ? o.runs : o.peer_runs;
  std::printf(
      "end to end: zelt-invoke import_doc into a fresh data directory; %d runs each (peer %d), "
      "medians; %u cores; cpu = user + system ms\nimporting a one-line file: %.1f ms, %.1f MiB "
      "(the constant the memory multiple leaves out)\n\n",
      o.runs, peer_runs, std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))),
      idle_ms, idle_mib);

  std::printf("%-18s %-7s %7s %8s %8s %7s %8s %8s %6s %8s %8s  %s\n", "file", "peer", "text MB",
              "chunks", "ours ms", "MB/s", "ours cpu", "ours MiB", "x text", "peer ms", "peer MiB",
              "target");
  int missed = 0;
  for (Entry& e : entries) {
    // The text's size and the chunks, from one import in a process of its own.
    Sample parsed = run({self, "--parse", e.file.string()}, true);
    double ignored_ms = 0;
    unsigned long chunks = 0, text_bytes = 0;
    if (parsed.ok)
      std::sscanf(parsed.out.c_str(), "%lf %lu %lu", &ignored_ms, &chunks, &text_bytes);
    for (int r = -1; r < std::max(o.runs, e.peer.empty() ? 0 : peer_runs); ++r) {
      if (r < o.runs) {
        Sample a = run_invoke(o, data_dir, e.file);
        if (r >= 0) e.ours.push_back(a);
      }
      // The peer has no warm-up run: on the large books one run of it takes minutes.
      if (!e.peer.empty() && r >= 0 && r < peer_runs) e.theirs.push_back(run(e.peer, false));
    }
    std::fprintf(stderr, "measured %s\n", e.file.filename().c_str());
    auto ours_ok = field(e.ours, &Sample::wall_ms);
    if (ours_ok.empty() || text_bytes == 0) {
      std::printf("%-18s our import failed\n", e.file.filename().c_str());
      ++missed;
      continue;
    }
    const double ours_ms = median(ours_ok), ours_mib = median(field(e.ours, &Sample::rss_mib));
    const double text_mb = text_bytes / 1e6, text_mib = text_bytes / (1024.0 * 1024.0);
    const double mbps = text_mb / (ours_ms / 1000), times_text = (ours_mib - idle_mib) / text_mib;
    std::printf("%-18s %-7s %7.2f %8lu %8.1f %7.1f %8.1f %8.1f %6.2f", e.file.filename().c_str(),
                e.peer.empty() ? "-" : e.peer_name.c_str(), text_mb, chunks, ours_ms, mbps,
                median(field(e.ours, &Sample::cpu_ms)), ours_mib, times_text);
    auto peer_ok = field(e.theirs, &Sample::wall_ms);
    if (peer_ok.empty()) {
      std::printf(" %8s %8s", "-", "-");
    } else {
      std::printf(" %8.1f %8.1f", median(peer_ok), median(field(e.theirs, &Sample::rss_mib)));
    }
    const bool ok = mbps >= o.min_mbps && times_text <= o.memory_factor;
    if (!ok) ++missed;
    std::printf("  >=%.0f MB/s, <=%.0fx %s\n", o.min_mbps, o.memory_factor, ok ? "met" : "MISSED");
  }
  std::printf("\n%s\n", missed ? "some targets missed" : "all targets met");
  return 0;
}

int compare(const fs::path& dir, int runs, const std::string& self) {
  std::vector<Entry> entries = list_entries(dir, true);
  if (entries.empty()) return 2;
  std::error_code ec;

  rusage self_usage{};
  getrusage(RUSAGE_SELF, &self_usage);
  std::printf(
      "%d runs each, medians; %u cores; time = spawn to exit, memory = ru_maxrss "
      "(includes this driver's %.1f MiB, inherited at spawn)\n\n",
      runs, std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))),
      self_usage.ru_maxrss / 1024.0);

  for (Entry& e : entries) {
    const std::vector<std::string> ours = {self, "--parse", e.file.string()};
    for (int r = -1; r < runs; ++r) {
      // Alternate who goes first, so neither always runs on a warmer machine.
      bool ours_first = r % 2 == 0;
      Sample a, b;
      if (ours_first || e.peer.empty()) a = run(ours, true);
      if (!e.peer.empty()) b = run(e.peer, false);
      if (!ours_first && !e.peer.empty()) a = run(ours, true);
      if (r < 0) continue;  // warm-up: file cache, page cache of the binaries
      e.ours.push_back(a);
      if (!e.peer.empty()) e.theirs.push_back(b);
    }
    std::fprintf(stderr, "measured %s\n", e.file.filename().c_str());
  }

  std::printf("%-22s %-9s %6s %7s %8s %8s %8s %6s %9s %9s %6s %8s %8s %6s  %s\n", "file", "peer",
              "MiB", "chunks", "ours ms", "(parse)", "peer ms", "ratio", "ours cpu", "peer cpu",
              "ratio", "ours MiB", "peer MiB", "ratio", "target (time/memory[/cpu])");
  int missed = 0;
  for (const Entry& e : entries) {
    auto ours_ok = field(e.ours, &Sample::wall_ms);
    if (ours_ok.empty()) {
      std::printf("%-22s our import failed\n", e.file.filename().c_str());
      ++missed;
      continue;
    }
    unsigned long chunks = 0;
    for (const Sample& s : e.ours)
      if (s.ok) {
        double ignored;
        std::sscanf(s.out.c_str(), "%lf %lu", &ignored, &chunks);
      }
    double ours_ms = median(ours_ok), ours_mib = median(field(e.ours, &Sample::rss_mib));
    double size_mib = fs::file_size(e.file, ec) / (1024.0 * 1024.0);
    std::printf("%-22s %-9s %6.2f %7lu %8.1f %8.1f", e.file.filename().c_str(), e.peer_name.c_str(),
                size_mib, chunks, ours_ms, median(inner_ms(e.ours)));
    double ours_cpu = median(field(e.ours, &Sample::cpu_ms));
    auto peer_ok = field(e.theirs, &Sample::wall_ms);
    if (e.peer.empty() || peer_ok.empty()) {
      std::printf(" %8s %6s %9.1f %9s %6s %8.1f %8s %6s  %s\n", "-", "-", ours_cpu, "-", "-",
                  ours_mib, "-", "-", e.peer.empty() ? "" : "peer failed");
      continue;
    }
    double peer_ms = median(peer_ok), peer_mib = median(field(e.theirs, &Sample::rss_mib));
    double time_ratio = ours_ms / peer_ms, mem_ratio = ours_mib / peer_mib;
    double peer_cpu = median(field(e.theirs, &Sample::cpu_ms));
    double cpu_ratio = ours_cpu / peer_cpu;
    std::string verdict;
    if (e.target) {
      bool ok = time_ratio <= e.target->time_ratio &&
                (!e.target->mem_ratio || mem_ratio <= *e.target->mem_ratio) &&
                (!e.target->cpu_ratio || cpu_ratio <= *e.target->cpu_ratio);
      char text[64];
      if (e.target->mem_ratio && e.target->cpu_ratio) {
        std::snprintf(text, sizeof text, "<=%.2f/<=%.2f/<=%.2f %s", e.target->time_ratio,
                      *e.target->mem_ratio, *e.target->cpu_ratio, ok ? "met" : "MISSED");
      } else if (e.target->mem_ratio) {
        std::snprintf(text, sizeof text, "<=%.2f/<=%.2f %s", e.target->time_ratio,
                      *e.target->mem_ratio, ok ? "met" : "MISSED");
      } else {
        std::snprintf(text, sizeof text, "<=%.2f %s", e.target->time_ratio, ok ? "met" : "MISSED");
      }
      verdict = text;
      if (!ok) ++missed;
    }
    std::printf(" %8.1f %6.3f %9.1f %9.1f %6.3f %8.1f %8.1f %6.3f  %s\n", peer_ms, time_ratio,
                ours_cpu, peer_cpu, cpu_ratio, ours_mib, peer_mib, mem_ratio, verdict.c_str());
  }
  std::printf("\n%s\n", missed ? "some targets missed" : "all targets met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--parse") == 0) return parse_one(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--digest") == 0) return parse_one(argv[2], true);
  InvokeOptions o;
  int i = 1;
  bool usage = false;
  for (; i < argc - 1 && !usage; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc - 1;
    if (a == "--no-peer") {
      o.peers = false;
    } else if (!has_value) {
      usage = true;
    } else if (a == "--runs") {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--peer-runs") {
      o.peer_runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--invoke") {
      o.invoke = argv[++i];
    } else if (a == "--peer-max-mb") {
      o.peer_max_mb = std::atof(argv[++i]);
    } else if (a == "--min-mbps") {
      o.min_mbps = std::atof(argv[++i]);
    } else if (a == "--memory-factor") {
      o.memory_factor = std::atof(argv[++i]);
    } else {
      usage = true;
    }
  }
  if (usage || i != argc - 1) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] DIR\n"
                 "       %s --invoke ZELT_INVOKE [--runs N] [--peer-runs N] [--no-peer] "
                 "[--peer-max-mb M] [--min-mbps X] [--memory-factor F] DIR\n"
                 "       %s --parse|--digest FILE\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv[0];
  if (!o.invoke.empty()) return compare_end_to_end(argv[i], o, self.string());
  return compare(argv[i], o.runs, self.string());
}
