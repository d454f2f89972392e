// The web view never leaves the program's own pages. A link the user follows to mailto:, tel:,
// http: or https: opens in the system's handler; everything else, and every new window, is
// refused. On the files origin only the installed bundle's folder holds pages: documents and
// audio are fetched as data, never navigated to, in any frame. Downloads are refused: the page
// saves files through the native save dialog.

#include "shell/core.hpp"
#include "shell/url_rules.hpp"

namespace zelt::shell {
namespace {

bool stays_inside(const std::shared_ptr<Core>& core, const std::string& uri) {
  // Frames start out on about:blank; they inherit the page's origin and carry nothing.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return is_current_program_page(core, uri);
}

void note_refusal(Core& core, const char* kind, const std::string& uri) {
  if (core.options.automation) core.refusals.emplace_back(kind, uri);
}

void maybe_open_outside(Core& core, WebKitNavigationAction* action, const std::string& uri) {
  // Only a user's own click leaves for the system's handler, so a script cannot start browsers.
  if (core.opener_enabled && webkit_navigation_action_is_user_gesture(action) &&
      is_openable_link(uri))
    (void)open_link(core, uri);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
  auto core_ptr = static_cast<std::weak_ptr<Core>*>(user_data)->lock();
  if (!core_ptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto& core = *core_ptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string uri = raw ? raw : "";
      const auto installed = installed_bundle_version(core_ptr);
      if (stays_inside(core_ptr, uri)) {
        webkit_policy_decision_use(decision);
      } else if (auto moved = installed_bundle_page(uri, installed)) {
        // A page of a bundle that has since been replaced (a reload after an update) goes to
        // the same page of the installed one.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(view, moved->c_str());
      } else if (!installed && names_bundle_page(uri)) {
        // No bundle serves the service in the settings now (it names another one): a reload of
        // the old bundle's page comes back to the embedded front end.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(view, (std::string(kAssetOrigin) + "/index.html").c_str());
      } else {
        maybe_open_outside(core, action, uri);
        note_refusal(core, "navigation", uri);
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      maybe_open_outside(core, action, raw ? raw : "");
      note_refusal(core, "new-window", raw ? raw : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the view cannot show would become a download; the program has none.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        const char* raw =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        note_refusal(core, "response", raw ? raw : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window
}

}  // namespace

void install_navigation_policy(const std::shared_ptr<Core>& core, WebKitWebView* view) {
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new std::weak_ptr<Core>(core),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Core>*>(data); },
      GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

void install_download_refusal(const std::shared_ptr<Core>& core, WebKitWebContext* context) {
  // "<a download>" and the like would write into the user's folders with no question asked.
  g_signal_connect_data(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        webkit_download_cancel(download);
        if (auto core = static_cast<std::weak_ptr<Core>*>(data)->lock()) {
          const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
          note_refusal(*core, "download", raw ? raw : "");
        }
      }),
      new std::weak_ptr<Core>(core),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Core>*>(data); },
      GConnectFlags(0));
}

Status open_link(const Core& core, const std::string& url) {
  if (!is_openable_link(url)) return fail("url not allowed: only mailto:, tel:, http: and https:");
  if (core.options.automation) {
    std::fprintf(stderr, "zelt-marovin: automation mode, not opening %s\n", url.c_str());
    return {};
  }
  GError* error = nullptr;
  GtkWindow* parent = core.window ? GTK_WINDOW(core.window) : nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string message = error ? error->message : "cannot open the link";
    g_clear_error(&error);
    return fail(message);
  }
  return {};
}

}  // namespace zelt::shell
