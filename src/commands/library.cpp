#include "commands/library.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "api/doc_update.hpp"
#include "api/linked_id.hpp"
#include "artifacts/speech_rules.hpp"
#include "commands/cut_spans.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "state/cloud_work.hpp"
#include "state/doc_staging.hpp"
#include "tts/recent_content.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

fs::path account_docs_dir(const AppState& state, const std::string& library) {
  return state.docs_dir_of(library);
}

// The rules that cut text out of speech and that the reader shows greyed: visible, and
// replacing their match with nothing.
std::vector<SpeechRule> cut_rules(AppState& state) {
  std::vector<SpeechRule> rules = compile_speech_rules(state);
  std::erase_if(rules, [](const SpeechRule& r) {
    return r.artifact.visible == 0 || !r.artifact.replacement.empty();
  });
  return rules;
}

// Marks every chunk. A long book is split between a few threads of its own (the compiled rules
// are shared read-only and each search has its own scratch space), so that opening it stays
// quick; not on the blocking pool, where an opening would wait behind a long parse.
void mark_chunks(std::vector<Chunk>& chunks, std::span<const Regex* const> patterns) {
  if (patterns.empty()) return;
  auto mark_range = [&chunks, patterns](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      auto marks = mark_cut_spans(chunks[i].text, patterns);
      chunks[i].omitted.insert(chunks[i].omitted.end(), std::make_move_iterator(marks.begin()),
                               std::make_move_iterator(marks.end()));
    }
  };
  constexpr std::size_t kSearchesPerThread = 20'000;
  const std::size_t searches = chunks.size() * patterns.size();
  const std::size_t parts = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 8, 1 + searches / kSearchesPerThread});
  const std::size_t step = (chunks.size() + parts - 1) / parts;
  std::vector<std::jthread> helpers;
  for (std::size_t begin = step; begin < chunks.size(); begin += step)
    helpers.emplace_back(mark_range, begin, std::min(begin + step, chunks.size()));
  mark_range(0, std::min(step, chunks.size()));
}

struct Counts {
  std::string id;
  std::uint64_t chars = 0;
  std::uint32_t chunks = 0;
};

}  // namespace

Result<JsonText> list_docs(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  const std::string owner = state.current_library();
  std::vector<std::string> unknown;
  {
    auto inner = state.inner.lock();
    for (const DocMeta& d : inner->index.docs)
      if (d.n_chars == 0 || d.n_chunks == 0) unknown.push_back(d.id);
  }

  if (!unknown.empty()) {
    const fs::path dir = account_docs_dir(state, owner);
    std::vector<Counts> found;
    for (std::string& id : unknown) {
      if (!plain_file_component(id)) continue;
      auto content = load_doc_content(dir / (id + ".json"));
      if (!content) continue;  // tried again on the next call
      found.push_back(Counts{std::move(id), count_doc_chars(content->chunks),
                             static_cast<std::uint32_t>(content->chunks.size())});
    }
    bool changed = false;
    {
      auto inner = state.inner.lock();
      // The counts belong to the account the list began with; after a switch they are dropped.
      if (state.current_library() == owner) {
        for (const Counts& c : found) {
          for (DocMeta& d : inner->index.docs) {
            if (d.id != c.id || (d.n_chars != 0 && d.n_chunks != 0)) continue;
            if (d.n_chars == 0 && c.chars != 0) {
              d.n_chars = c.chars;
              changed = true;
            }
            if (d.n_chunks == 0 && c.chunks != 0) {
              d.n_chunks = c.chunks;
              changed = true;
            }
            break;
          }
        }
      }
    }
    if (changed) state.save();
  }

  std::vector<DocMeta> docs;
  {
    auto inner = state.inner.lock();
    docs.reserve(inner->index.docs.size());
    for (const DocMeta& d : inner->index.docs) docs.push_back(d.clone());
  }
  JsonText reply{"["};
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (i > 0) reply.text += ',';
    serialize_doc_meta(docs[i], reply.text);
  }
  reply.text += ']';
  return reply;
}

Result<JsonText> get_doc(const CommandContext& ctx, const std::string& doc_id) {
  AppState& state = *ctx.state;
  const std::string owner = state.current_library();
  auto meta = state.find_doc_meta(doc_id);
  if (!meta || !plain_file_component(meta->id)) return fail("not_found");
  // Through the speech side's cache of recent contents: a book opened again (after a settings
  // change) is not parsed again, and the player's first chunk finds it parsed.
  ZELT_TRY(auto cached, recent_doc_content(state, owner, doc_id));
  if (!cached) {
    // Deleted while it was being opened: the document is gone, not broken.
    if (!state.find_doc_meta(doc_id)) return fail("not_found");
    return fail("doc_content_missing");
  }
  auto content = std::make_optional<DocContent>(*cached);  // marks go into a copy
  cached.reset();

  const std::string now = now_utc_iso();
  {
    auto inner = state.inner.lock();
    if (state.current_library() == owner) {
      if (DocMeta* d = find_entry(inner->index, doc_id)) d->last_opened_at = now;
    }
  }
  state.save();

  const auto rules = cut_rules(state);
  std::vector<const Regex*> patterns;
  patterns.reserve(rules.size());
  for (const SpeechRule& r : rules) patterns.push_back(r.regex.get());
  mark_chunks(content->chunks, patterns);
  return JsonText{serialize_doc_payload(
      DocPayload{std::move(*meta), std::move(content->toc), std::move(content->chunks)})};
}

Result<JsonText> rename_doc(const CommandContext& ctx, const std::string& doc_id,
                            const std::string& title_arg) {
  AppState& state = *ctx.state;
  const std::string title(trim(title_arg));
  if (title.empty()) return fail("bad_name");

  std::optional<std::int64_t> remote_id;
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    if (DocMeta* d = find_entry(inner.index, doc_id)) {
      d->title = title;
      d->title_custom = true;
      remote_id = d->remote_id;
    }
    return true;
  }));

  if (auto token = state.session_token(); token && remote_id) {
    (void)api_update_doc(state, *remote_id, Json{{"title", title}}, *token);
  }

  auto meta = state.find_doc_meta(doc_id);
  if (!meta) return fail("not_found");
  JsonText reply;
  serialize_doc_meta(*meta, reply.text);
  return reply;
}

Result<JsonText> set_doc_category(const CommandContext& ctx, const std::string& doc_id,
                                  const std::optional<std::string>& category_id) {
  AppState& state = *ctx.state;
  std::optional<std::int64_t> remote_id;
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    if (DocMeta* d = find_entry(inner.index, doc_id)) {
      d->category_id = category_id;
      remote_id = d->remote_id;
    }
    return true;
  }));

  // Only a category the service knows is sent; a move to no category leaves the cloud copy's.
  if (remote_id && category_id) {
    if (auto linked = read_linked_id(*category_id)) {
      if (auto token = state.session_token()) {
        (void)api_update_doc(state, *remote_id, Json{{"category_id", *linked}}, *token);
      }
    }
  }
  return JsonText{"true"};
}

// A document's files that stepped aside go back in place; where one cannot, the staging folder
// stays for the next start, which puts the files of a document the index names back.
static void put_back(StagedDocFiles& staged) {
  if (!staged.place()) staged.keep();
}

Result<JsonText> delete_doc(const CommandContext& ctx, const std::string& doc_id,
                            bool also_remote) {
  AppState& state = *ctx.state;
  const std::string owner = state.current_library();
  auto found = state.find_doc_meta(doc_id);
  if (!found) return JsonText{"true"};
  // The files step aside into a staging folder before the entry goes, and are removed only once
  // the index without it is saved: a save that fails puts them back, and a kill anywhere leaves
  // them for the next start to settle by the index, which then names the document with its
  // files or not at all. Files go only for an entry whose names stay inside the folder.
  std::optional<StagedDocFiles> staged;
  if (plain_file_component(found->id) && plain_file_component(found->ext)) {
    ZELT_TRY(StagedDocFiles files,
             StagedDocFiles::create(account_docs_dir(state, owner), found->id));
    staged.emplace(std::move(files));
    for (const std::string& name : {found->id + "." + found->ext, found->id + ".json"}) {
      if (Status moved = staged->take(name); !moved) {
        put_back(*staged);
        return fail(std::move(moved.error()));
      }
    }
  }
  // The cloud delete is noted before the entry goes: from then until the service answers, the
  // copy is neither linked nor to be offered.
  std::optional<CloudWorkTicket> cloud_delete;
  std::optional<DocMeta> meta;
  Status saved = state.save_change([&](StateInner& inner) {
    if (state.current_library() != owner) return false;
    auto it = std::find_if(inner.index.docs.begin(), inner.index.docs.end(),
                           [&](const DocMeta& d) { return d.id == doc_id; });
    if (it == inner.index.docs.end()) return false;
    meta = it->clone();
    if (also_remote && meta->remote_id)
      cloud_delete.emplace(CloudWorkTicket::cloud_delete(state, owner, *meta->remote_id));
    std::erase_if(inner.index.docs, [&](const DocMeta& d) { return d.id == doc_id; });
    return true;
  });
  if (!saved || !meta) {
    // Still named by an index (or in another account's now): the files go back.
    if (staged && (!saved || state.current_library() != owner)) put_back(*staged);
    if (!saved) return fail(std::move(saved.error()));
    return JsonText{"true"};
  }
  if (staged) forget_doc_content(state, meta->id);
  if (also_remote && meta->remote_id) {
    if (auto token = state.session_token()) {
      (void)api_request(state, HttpMethod::Delete, "docs/" + std::to_string(*meta->remote_id),
                        token);
    }
  }
  return JsonText{"true"};  // the staged files go with `staged`
}

Result<JsonText> save_progress(const CommandContext& ctx, const std::string& doc_id,
                               std::uint32_t chunk, double sec) {
  ZELT_TRY_STATUS(ctx.state->save_change([&](StateInner& inner) {
    if (DocMeta* d = find_entry(inner.index, doc_id)) {
      d->progress_chunk = chunk;
      d->progress_sec = sec;
    }
    return true;
  }));
  return JsonText{"true"};
}

}  // namespace zelt
