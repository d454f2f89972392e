// Shell facilities the page calls through the bridge: native open, save and message dialogs,
// the link opener, and (automation mode only) the tests' hooks: an event, the refusals, dialog
// answers and a download. Dialogs are GTK's native choosers, shown without blocking the main
// loop; the page's promise settles when the user answers.

#include <nlohmann/json.hpp>

#include "shell/core.hpp"
#include "shell/file_filters.hpp"
#include "shell/url_rules.hpp"
#include "util/json.hpp"
#include "util/page_path.hpp"

namespace zelt::shell {
namespace {

using nlohmann::json;

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string string_or(const json& object, const char* key, std::string fallback = {}) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_or(const json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Result<std::vector<FileFilter>> read_filters(const json& args) {
  std::vector<FileFilter> filters;
  const auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return fail("filters: expected a list");
  for (const auto& item : *it) {
    if (!item.is_object()) return fail("filters: expected objects");
    FileFilter filter{string_or(item, "name"), {}};
    const auto exts = item.find("extensions");
    if (exts == item.end() || !exts->is_array()) return fail("filters: extensions missing");
    for (const auto& ext : *exts) {
      if (!ext.is_string()) return fail("filters: extensions must be strings");
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

struct DialogCall {
  ReplyFn reply;
  bool multiple = false;
  bool save = false;
  std::weak_ptr<Core> core;
  std::uint64_t page = 0;  // the page that asked
};

// The page learns a path only through here: what it receives is what it may use.
void hand_to_page(Core& core, std::uint64_t page, bool save, std::string answer, ReplyFn& reply) {
  core.grants.dialog_answered(page, save, answer);
  reply(std::move(answer));
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer user_data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(user_data));
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(path_for_page(static_cast<const char*>(it->data)));
      g_free(it->data);
    }
    g_slist_free(files);
    if (!paths.empty()) result = call->multiple ? paths : paths.front();
  }
  if (auto core = call->core.lock())
    hand_to_page(*core, call->page, call->save, compact(result), call->reply);
  else
    call->reply(compact(result));
  g_object_unref(dialog);
}

void file_dialog(const std::shared_ptr<Core>& core_ptr, bool save, const json& args,
                 ReplyFn reply) {
  Core& core = *core_ptr;
  auto filters = read_filters(args);
  if (!filters) return reply(fail(filters.error()));
  const bool directory = !save && bool_or(args, "directory", false);
  const bool multiple = !save && bool_or(args, "multiple", false);
  const std::string title = string_or(args, "title", save ? "Save" : "Open");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), core.window ? GTK_WINDOW(core.window) : nullptr, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, *filters);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string suggested = string_or(args, "defaultPath");
    if (!suggested.empty()) {
      if (suggested.find('/') != std::string::npos) {
        gchar* dir = g_path_get_dirname(suggested.c_str());
        gchar* base = g_path_get_basename(suggested.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, suggested.c_str());
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* call = new DialogCall{std::move(reply), multiple, save, core_ptr, core.grants.page()};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(Core& core, const json& args, ReplyFn reply) {
  const std::string kind = string_or(args, "kind", "info");
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(core.window ? GTK_WINDOW(core.window) : nullptr, GTK_DIALOG_MODAL,
                             type, GTK_BUTTONS_OK, "%s", string_or(args, "text").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       string_or(args, "title", core.context.product_name).c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
        (*static_cast<ReplyFn*>(data))(std::string("null"));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new ReplyFn(std::move(reply)),
      [](gpointer data, GClosure*) { delete static_cast<ReplyFn*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Read-only facts about the window; the page can change none of them.
json window_info(const Core& core) {
  if (!core.window) return nullptr;
  GtkWindow* window = GTK_WINDOW(core.window);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  GdkWindow* gdk = gtk_widget_get_window(core.window);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const char* title = gtk_window_get_title(window);
  return {{"label", gtk_widget_get_name(core.window)},
          {"title", title ? title : ""},
          {"innerSize", {{"width", width}, {"height", height}}},
          {"position", {{"x", x}, {"y", y}}},
          {"scaleFactor", gtk_widget_get_scale_factor(core.window)},
          {"maximized", (state & GDK_WINDOW_STATE_MAXIMIZED) != 0},
          {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
          {"focused", gtk_window_is_active(window) != FALSE}};
}

}  // namespace

void shell_call(const std::shared_ptr<Core>& core, const std::string& op,
                const std::string& args_json, ReplyFn reply) {
  // The strict reader bounds nesting: a deeply nested payload would otherwise exhaust the stack
  // when it is written out again.
  auto parsed = parse_json_strict(args_json);
  if (!parsed) return reply(fail(op + ": malformed arguments"));
  json args = std::move(*parsed);
  if (!args.is_object()) return reply(fail(op + ": arguments must be an object"));

  if (op == "dialog_open" || op == "dialog_save" || op == "dialog_message") {
    if (!core->dialogs_enabled) return reply(fail(op + ": dialogs are not enabled"));
    if (op == "dialog_message") return message_dialog(*core, args, std::move(reply));
    if (!core->dialog_answers.empty()) {
      std::string answer = std::move(core->dialog_answers.front());
      core->dialog_answers.pop_front();
      return hand_to_page(*core, core->grants.page(), op == "dialog_save", std::move(answer),
                          reply);
    }
    return file_dialog(core, op == "dialog_save", args, std::move(reply));
  }
  if (op == "open_url") {
    if (!core->opener_enabled) return reply(fail("open_url: the link opener is not enabled"));
    auto opened = open_link(*core, string_or(args, "url"));
    return reply(opened ? Reply("null") : Reply(fail(opened.error())));
  }
  if (op == "window_info") return reply(compact(window_info(*core)));
  if (op == "test_emit" && core->options.automation) {
    // Emitted from a pool thread, the way commands emit, to prove the road to the page.
    const std::string event = string_or(args, "event", "test");
    const auto payload = args.contains("payload") ? args["payload"] : json(nullptr);
    AppHandle(core).spawn(
        [sink = core->events, event, text = compact(payload)] { sink->emit(event, text); });
    return reply(std::string("null"));
  }
  if (op == "test_refusals" && core->options.automation) {
    json out = json::array();
    for (const auto& [kind, uri] : core->refusals) out.push_back({{"kind", kind}, {"uri", uri}});
    return reply(compact(out));
  }
  if (op == "test_download" && core->options.automation) {
    // Starts a download the way the view itself could, past the navigation policy, so the
    // download guard can be seen to refuse it. Held until it ends, whichever way.
    if (!core->view) return reply(fail("test_download: no view"));
    WebKitDownload* download =
        webkit_web_view_download_uri(core->view, string_or(args, "uri").c_str());
    g_signal_connect(download, "finished", G_CALLBACK(g_object_unref), nullptr);
    return reply(std::string("null"));
  }
  if (op == "test_dialog_answers" && core->options.automation) {
    // WebDriver cannot reach GTK's file chooser: the next dialogs answer these in turn.
    const auto answers = args.find("answers");
    if (answers == args.end() || !answers->is_array())
      return reply(fail("test_dialog_answers: expected a list of answers"));
    for (const auto& answer : *answers) core->dialog_answers.push_back(compact(answer));
    return reply(std::string("null"));
  }
  reply(fail("unknown shell call " + op));
}

}  // namespace zelt::shell
