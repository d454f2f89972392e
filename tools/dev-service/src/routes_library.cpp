// docs and categories: the signed-in user's cloud library.

#include <algorithm>

#include "audio_key.hpp"
#include "context.hpp"
#include "files.hpp"

namespace devsvc {
namespace {

// Category names may be up to 500 Unicode scalars.
constexpr std::size_t kMaxNameChars = 500;

// The formats the program imports; originals are stored under these extensions only.
const char* content_type_of(const std::string& ext) {
  // Returns null for an unknown extension. The table doubles as the upload allow-list and as the
  // type sent back with a file. Keys are lowercase.
  static const std::pair<const char*, const char*> kTypes[] = {
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"md", "text/markdown"},
      {"pdf", "application/pdf"},
      {"fb2", "application/xml"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xht", "application/xhtml+xml"},
      {"xhtml", "application/xhtml+xml"},
      {"rtf", "application/rtf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"epub", "application/epub+zip"},
  };
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return nullptr;
}

std::filesystem::path original_path(const Context& ctx, const Doc& doc) {
  // Both parts are the service's own: a numeric id and a known extension.
  return ctx.docs_dir() / (std::to_string(doc.id) + "." + doc.ext);
}

// Matches on owner as well as id, so another user's category reads as absent.
Category* find_category_locked(Context& ctx, std::int64_t user_id, std::int64_t id) {
  for (Category& c : ctx.store.categories) {
    if (c.id == id && c.user_id == user_id) return &c;
  }
  return nullptr;
}

// Matches on owner as well as id, so another user's document reads as not found.
Doc* find_doc_locked(Context& ctx, std::int64_t user_id, std::int64_t id) {
  for (Doc& d : ctx.store.docs) {
    if (d.id == id && d.user_id == user_id) return &d;
  }
  return nullptr;
}

// The category fields are null when the document has no category or its category no longer exists.
json doc_json_locked(Context& ctx, const Doc& doc) {
  json category_id = nullptr;
  json category_name = nullptr;
  if (doc.category_id) {
    if (const Category* c = find_category_locked(ctx, doc.user_id, *doc.category_id)) {
      category_id = c->id;
      category_name = c->name;
    }
  }
  return json{{"id", doc.id},       {"category_id", category_id},  {"category_name", category_name},
              {"title", doc.title}, {"author", doc.author},        {"ext", doc.ext},
              {"size", doc.size},   {"created_at", doc.created_at}};
}

std::string form_text(const httplib::Request& req, const char* name) {
  // Form parts are bytes; what is kept and sent back as JSON must be UTF-8.
  return req.has_file(name) ? valid_utf8(req.get_file_value(name).content) : std::string();
}

// Order of steps: validate, reserve an id under the lock, write the file without the lock, then
// add the record under the lock. The document is listed only once its file exists.
void docs_upload(Context& ctx, Call& call, std::int64_t user_id) {
  if (!call.req.is_multipart_form_data() || !call.req.has_file("file")) {
    return reply_error(call.res, 400, "no_file");
  }
  const httplib::MultipartFormData file = call.req.get_file_value("file");
  // Compared with the limit after the whole part has been received.
  if (file.content.size() > static_cast<std::size_t>(ctx.options.max_file_size)) {
    return reply_error(call.res, 413, "too_large");
  }
  // The client names the part; only the letters and digits of a known extension are kept.
  const std::size_t dot = file.filename.rfind('.');
  const std::string ext =
      dot == std::string::npos ? std::string() : lower_ascii(file.filename.substr(dot + 1));
  if (content_type_of(ext) == nullptr) return reply_error(call.res, 400, "bad_ext");

  Doc doc;
  doc.user_id = user_id;
  doc.title = trim_white_space(form_text(call.req, "title"));
  doc.author = trim_white_space(form_text(call.req, "author"));
  doc.ext = ext;
  doc.size = static_cast<std::int64_t>(file.content.size());
  doc.created_at = now_text();
  const auto category_id = read_id(form_text(call.req, "category_id"));
  {
    std::lock_guard guard(ctx.lock);
    // Reserving the id under the lock gives concurrent uploads distinct ids and file names. A
    // failed write leaves that id unused.
    doc.id = ctx.store.next_doc_id++;
    // A category the user no longer has leaves the document without one.
    if (category_id && find_category_locked(ctx, user_id, *category_id)) {
      doc.category_id = category_id;
    }
  }
  if (!write_file_atomic(original_path(ctx, doc), file.content)) {
    return reply_error(call.res, 500, "storage_failed");
  }
  std::lock_guard guard(ctx.lock);
  ctx.store.docs.push_back(doc);
  ctx.save_locked();
  reply_json(call.res, 200, json{{"doc", doc_json_locked(ctx, doc)}});
}

// A partial update: title and category_id are each optional. The outer optional of `category`
// records whether to change it, the inner one the new value or none. Everything is checked before
// any field changes, so a bad category leaves the title as it was.
void doc_update(Context& ctx, Call& call, std::int64_t user_id, std::int64_t id) {
  auto body = read_json_body(call);
  if (!body) return;
  std::optional<std::string> title;
  if (body->contains("title")) {
    title = trim_white_space(string_member(*body, "title").value_or(""));
    // A title that is empty after trimming is refused.
    if (title->empty()) return reply_error(call.res, 400, "bad_name");
  }
  std::lock_guard guard(ctx.lock);
  Doc* doc = find_doc_locked(ctx, user_id, id);
  if (doc == nullptr) return reply_error(call.res, 404, "not_found");
  std::optional<std::optional<std::int64_t>> category;
  if (const auto it = body->find("category_id"); it != body->end()) {
    // null clears the category. An integer must name one of the user's own categories; any other
    // value gives 404.
    if (it->is_null()) {
      category.emplace(std::nullopt);
    } else if (it->is_number_integer() &&
               find_category_locked(ctx, user_id, it->get<std::int64_t>())) {
      category.emplace(it->get<std::int64_t>());
    } else {
      return reply_error(call.res, 404, "not_found");
    }
  }
  if (title) doc->title = *title;
  if (category) doc->category_id = *category;
  ctx.save_locked();
  reply_json(call.res, 200, json{{"doc", doc_json_locked(ctx, *doc)}});
}

void doc_delete(Context& ctx, Call& call, std::int64_t user_id, std::int64_t id) {
  std::lock_guard guard(ctx.lock);
  Doc* doc = find_doc_locked(ctx, user_id, id);
  if (doc == nullptr) return reply_error(call.res, 404, "not_found");
  std::error_code ec;
  // The error_code form ignores a missing file, so the record is still removed.
  std::filesystem::remove(original_path(ctx, *doc), ec);
  std::erase_if(ctx.store.docs, [&](const Doc& d) { return d.id == id; });
  ctx.save_locked();
  reply_json(call.res, 200, json{{"ok", true}});
}

void doc_file(Context& ctx, Call& call, std::int64_t user_id, std::int64_t id) {
  Doc doc;
  {
    std::lock_guard guard(ctx.lock);
    const Doc* found = find_doc_locked(ctx, user_id, id);
    if (found == nullptr) return reply_error(call.res, 404, "not_found");
    // The Doc is copied so that the file can be read after the lock is released.
    doc = *found;
  }
  auto bytes = read_file(original_path(ctx, doc));
  if (!bytes) return reply_error(call.res, 404, "not_found");
  call.res.status = 200;
  // The extension passed the allow-list at upload, so the lookup finds a type.
  call.res.set_content(std::move(*bytes), content_type_of(doc.ext));
}

// Writes the error reply itself. A name that is empty after trimming, or longer than 500 scalars,
// is refused.
std::optional<std::string> category_name(Call& call) {
  auto body = read_json_body(call);
  if (!body) return std::nullopt;
  std::string name = trim_white_space(string_member(*body, "name").value_or(""));
  if (name.empty() || count_scalars(name) > kMaxNameChars) {
    reply_error(call.res, 400, "bad_name");
    return std::nullopt;
  }
  return name;
}

}  // namespace

// Routes: GET and POST on docs; GET on docs/ID/file; GET, PUT and DELETE on docs/ID. Every route
// requires a signed-in user.
void handle_docs(Context& ctx, Call& call) {
  const auto user_id = authenticate(ctx, call);
  if (!user_id) return;
  const std::string& method = call.req.method;
  const auto& seg = call.segments;
  if (seg.size() == 1 && method == "GET") {
    std::lock_guard guard(ctx.lock);
    json docs = json::array();
    for (const Doc& d : ctx.store.docs) {
      if (d.user_id == *user_id) docs.push_back(doc_json_locked(ctx, d));
    }
    return reply_json(call.res, 200, json{{"docs", docs}});
  }
  if (seg.size() == 1 && method == "POST") return docs_upload(ctx, call, *user_id);
  // The id is checked before it names anything on disk.
  const auto id = seg.size() >= 2 ? read_id(seg[1]) : std::nullopt;
  if (!id) return reply_error(call.res, 404, "not_found");
  if (seg.size() == 3 && seg[2] == "file" && method == "GET") {
    return doc_file(ctx, call, *user_id, *id);
  }
  if (seg.size() != 2) return reply_error(call.res, 404, "not_found");
  if (method == "GET") {
    std::lock_guard guard(ctx.lock);
    const Doc* doc = find_doc_locked(ctx, *user_id, *id);
    if (doc == nullptr) return reply_error(call.res, 404, "not_found");
    return reply_json(call.res, 200, json{{"doc", doc_json_locked(ctx, *doc)}});
  }
  if (method == "PUT") return doc_update(ctx, call, *user_id, *id);
  if (method == "DELETE") return doc_delete(ctx, call, *user_id, *id);
  reply_error(call.res, 405, "method_not_allowed");
}

void handle_categories(Context& ctx, Call& call) {
  const auto user_id = authenticate(ctx, call);
  if (!user_id) return;
  const std::string& method = call.req.method;
  if (call.segments.size() == 1 && method == "GET") {
    std::lock_guard guard(ctx.lock);
    json list = json::array();
    for (const Category& c : ctx.store.categories) {
      if (c.user_id == *user_id) list.push_back(json{{"id", c.id}, {"name", c.name}});
    }
    return reply_json(call.res, 200, json{{"categories", list}});
  }
  if (call.segments.size() == 1 && method == "POST") {
    const auto name = category_name(call);
    if (!name) return;
    std::lock_guard guard(ctx.lock);
    // Members in order: a fresh id from the store's counter, the owner, the name.
    const Category category{ctx.store.next_category_id++, *user_id, *name};
    ctx.store.categories.push_back(category);
    ctx.save_locked();
    return reply_json(call.res, 200, json{{"id", category.id}, {"name", category.name}});
  }
  // A bad or missing id gives 404; a valid id with POST or GET falls through to 405.
  const auto id = call.segments.size() == 2 ? read_id(call.segments[1]) : std::nullopt;
  if (!id) return reply_error(call.res, 404, "not_found");
  if (method == "PUT") {
    // The name is checked first, so a bad name for a missing category gives 400, not 404.
    const auto name = category_name(call);
    if (!name) return;
    std::lock_guard guard(ctx.lock);
    Category* category = find_category_locked(ctx, *user_id, *id);
    if (category == nullptr) return reply_error(call.res, 404, "not_found");
    category->name = *name;
    ctx.save_locked();
    return reply_json(call.res, 200, json{{"id", category->id}, {"name", category->name}});
  }
  if (method == "DELETE") {
    std::lock_guard guard(ctx.lock);
    if (find_category_locked(ctx, *user_id, *id) == nullptr) {
      return reply_error(call.res, 404, "not_found");
    }
    std::erase_if(ctx.store.categories,
                  [&](const Category& c) { return c.id == *id && c.user_id == *user_id; });
    // Documents of the deleted category stay, without a category.
    for (Doc& d : ctx.store.docs) {
      if (d.user_id == *user_id && d.category_id == *id) d.category_id.reset();
    }
    ctx.save_locked();
    return reply_json(call.res, 200, json{{"ok", true}});
  }
  reply_error(call.res, 405, "method_not_allowed");
}

}  // namespace devsvc
