// The page's command bridge. The native message handlers live in a script world of their own,
// reachable only from a relay injected into the top frame: no page script, and no frame of any
// origin, can post to them. The page's own script world gets window.zelt (top frame, program
// origins only), which talks to the relay through DOM events carrying JSON text:
//   zelt.invoke(name, args)      -> Promise of the command's JSON reply; rejects with the error
//                                   string (never an Error object)
//   zelt.listen(event, handler)  -> Promise of an unlisten function; handler({event, payload})
//   zelt.onDragDrop(handler)     -> the same for file drags: handler({type, paths, position}),
//                                   type "enter" | "over" | "leave" | "drop"
//   zelt.dialog.open({title, multiple, directory, filters: [{name, extensions}]})
//                                -> Promise of null (cancelled), a path, or a list of paths
//   zelt.dialog.save({title, defaultPath, filters}) -> Promise of null or a path
//   zelt.dialog.message(text, {title, kind})        -> Promise of null
//   zelt.openUrl(url)            -> opens mailto:, tel:, http(s): links in the system's handler
//   zelt.window.info()           -> {label, title, innerSize, position, scaleFactor, maximized,
//                                   fullscreen, focused}; the page can query its window, not
//                                   change or close it
// The native side answers only while the top frame shows one of the program's own pages (the
// embedded front end or the installed bundle), never documents or audio served as data.
// Native replies travel as JSON text and are parsed in the page: much cheaper for big replies
// than building the value on the main thread.

#include <nlohmann/json.hpp>

#include <atomic>
#include <string_view>

#include "shell/core.hpp"
#include "shell/url_rules.hpp"

namespace zelt::shell {
namespace {

constexpr const char* kBridgeWorld = "zelt-bridge";

// Runs in the bridge's own world, top frame only: the one place that can post to the handlers.
constexpr std::string_view kRelayScript = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.invoke || !handlers.shell) return;
  const asText = (e) => (e && typeof e.message === "string" ? e.message : String(e));
  const answer = (id, body) =>
    document.dispatchEvent(new CustomEvent("zelt-bridge-reply",
                                           { detail: JSON.stringify(Object.assign({ id }, body)) }));
  document.addEventListener("zelt-bridge-call", (event) => {
    let call = null;
    try { call = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!call || typeof call !== "object") return;
    const handler = call.channel === "shell" ? handlers.shell : handlers.invoke;
    let sent = null;
    try {
      sent = handler.postMessage({ name: String(call.name), args: String(call.args) });
    } catch (e) {
      answer(call.id, { error: asText(e) });
      return;
    }
    sent.then((text) => answer(call.id, { text: typeof text === "string" ? text : "" }),
              (e) => answer(call.id, { error: asText(e) }));
  });
})();)JS";

constexpr std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  const own = __OWN_ORIGINS__;
  if (window.top !== window || !own.includes(window.location.origin) || window.zelt) return;
  const asText = (e) => (e && typeof e.message === "string" ? e.message : String(e));
  const waiting = new Map();
  let next = 0;
  document.addEventListener("zelt-bridge-reply", (event) => {
    let reply = null;
    try { reply = JSON.parse(String(event.detail)); } catch (e) { return; }
    const call = reply && waiting.get(reply.id);
    if (!call) return;
    waiting.delete(reply.id);
    if (typeof reply.error === "string") { call.reject(reply.error); return; }
    try {
      call.resolve(typeof reply.text === "string" && reply.text !== "" ? JSON.parse(reply.text) : null);
    } catch (e) {
      call.reject(asText(e));
    }
  });
  const send = (channel, name, args) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent("zelt-bridge-call",
                                           { detail: JSON.stringify({ id, channel, name, args }) }));
  });
  const argsText = (args) => JSON.stringify(args === undefined || args === null ? {} : args);
  const listeners = new Map();
  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (record) => handler(record);
    listeners.get(name).add(entry);
    return Promise.resolve(() => { const set = listeners.get(name); if (set) set.delete(entry); });
  };
  Object.defineProperty(window, "__zeltEmit", {
    value: (event, payloadText) => {
      const set = listeners.get(event);
      if (!set) return;
      let payload = null;
      try { payload = JSON.parse(payloadText); } catch (e) { return; }
      for (const handler of Array.from(set)) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  const shell = (op, args) => send("shell", op, argsText(args));
  const api = {
    invoke: (name, args) => {
      try {
        return send("invoke", String(name), argsText(args));
      } catch (e) {
        return Promise.reject(asText(e));
      }
    },
    listen,
    onDragDrop: (handler) => listen("drag-drop", (record) => handler(record.payload)),
    dialog: Object.freeze({
      open: (options) => shell("dialog_open", options),
      save: (options) => shell("dialog_save", options),
      message: (text, options) => shell("dialog_message", Object.assign({}, options, { text })),
    }),
    openUrl: (url) => shell("open_url", { url: String(url) }),
    window: Object.freeze({ info: () => shell("window_info") }),
    testEmit: (event, payload) => shell("test_emit", { event, payload }),
    testDialogAnswers: (answers) => shell("test_dialog_answers", { answers }),
    testRefusals: () => shell("test_refusals"),
    testDownload: (uri) => shell("test_download", { uri: String(uri) }),
  };
  Object.defineProperty(window, "zelt", { value: Object.freeze(api), enumerable: true });
})();)JS";

// Settles one page call exactly once, on the main thread. If the answer function is dropped
// without being called, the page still gets an error instead of a promise that resolves with
// undefined.
class Answer {
 public:
  Answer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    if (!answered_.exchange(true))
      settle(fail("the command ended without an answer"));
    else
      release();
  }

  void answer(Reply result) {
    if (answered_.exchange(true)) return;
    settle(std::move(result));
  }

 private:
  void settle(Reply result) {
    auto* reply = std::exchange(reply_, nullptr);
    auto* context = std::exchange(context_, nullptr);
    run_on_main([reply, context, result = std::move(result)] {
      if (result) {
        JSCValue* value = jsc_value_new_string(context, result->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void release() {
    if (!reply_) return;
    run_on_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

ReplyFn reply_fn(WebKitScriptMessageReply* reply, JSCValue* message) {
  auto answer = std::make_shared<Answer>(reply, jsc_value_get_context(message));
  return [answer](Reply result) { answer->answer(std::move(result)); };
}

// The whole string, embedded NULs included, so a name is compared byte for byte.
std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(value)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (data) out.assign(data, size);
      g_bytes_unref(bytes);
    }
  }
  if (value) g_object_unref(value);
  return out;
}

struct BridgeData {
  std::weak_ptr<Core> core;
  bool shell_channel;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto& data = *static_cast<BridgeData*>(user_data);
  auto answer = reply_fn(reply, message);
  auto core = data.core.lock();
  if (!core || !core->view) {
    answer(fail("the program is shutting down"));
    return TRUE;
  }
  // Only the top frame's relay can post here; it answers for the program's own pages only.
  const char* uri = webkit_web_view_get_uri(core->view);
  if (!uri || !is_current_program_page(core, uri)) {
    answer(fail("refused: this page may not call the program"));
    return TRUE;
  }
  if (!jsc_value_is_object(message)) {
    answer(fail("malformed call"));
    return TRUE;
  }
  std::string name = string_property(message, "name");
  std::string args = string_property(message, "args");
  if (args.empty()) args = "{}";
  if (data.shell_channel) {
    shell_call(core, name, args, std::move(answer));
    return TRUE;
  }
  // A path reaches the file commands only when the user chose it for this page.
  if (auto admitted = core->grants.admit(name, args); !admitted) {
    answer(fail(admitted.error()));
    return TRUE;
  }
  const std::string shown = name;
  // The handler takes the reply only for a known name; it is kept here for the refusal.
  ReplyFn kept = answer;
  if (!core->invoke || !core->invoke(AppHandle(core), std::move(name), std::move(args), answer))
    kept(fail(unknown_command_message(shown)));
  return TRUE;
}

std::string bridge_script() {
  std::string script(kBridgeScript);
  const std::string own = nlohmann::json::array({kAssetOrigin, kFilesOrigin}).dump();
  const std::string_view marker = "__OWN_ORIGINS__";
  script.replace(script.find(marker), marker.size(), own);
  return script;
}

}  // namespace

bool is_current_program_page(const std::shared_ptr<Core>& core, std::string_view uri) {
  // The record is read only for pages on the files origin.
  if (origin_of(uri) == kAssetOrigin) return is_program_page(uri, std::nullopt);
  return is_program_page(uri, installed_bundle_version(core));
}

void install_bridge(const std::shared_ptr<Core>& core, WebKitUserContentManager* manager) {
  WebKitUserScript* page_script =
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page_script);
  webkit_user_script_unref(page_script);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      std::string(kRelayScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);

  for (bool shell_channel : {false, true}) {
    const char* name = shell_channel ? "shell" : "invoke";
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name,
                                                                           kBridgeWorld);
    const std::string signal = std::string("script-message-with-reply-received::") + name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message), new BridgeData{core, shell_channel},
        [](gpointer data, GClosure*) { delete static_cast<BridgeData*>(data); }, GConnectFlags(0));
  }
}

}  // namespace zelt::shell
