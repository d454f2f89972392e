// The web view never leaves the program's own origins. A link the user follows to mailto:, tel:,
// http: or https: opens in the system's handler; everything else, and every new window, is
// refused.

#include "shell/core.hpp"
#include "shell/url_rules.hpp"

namespace zelt::shell {
namespace {

bool stays_inside(const std::string& uri) {
  // Frames start out on about:blank; they inherit the page's origin and carry nothing.
  return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

void maybe_open_outside(Core& core, WebKitNavigationAction* action, const std::string& uri) {
  // Only a user's own click leaves for the system's handler, so a script cannot start browsers.
  if (core.opener_enabled && webkit_navigation_action_is_user_gesture(action) &&
      is_openable_link(uri))
    (void)open_link(core, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
  auto& core = *static_cast<Core*>(user_data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string uri = raw ? raw : "";
      if (stays_inside(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        maybe_open_outside(core, action, uri);
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      maybe_open_outside(core, action, raw ? raw : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the view cannot show would become a download; the program has none.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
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
  // Core outlives the view: it is owned by the running application.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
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
