// The main window: its web context (schemes, persistent website data), its view (bridge,
// navigation policy, drag and drop) and, in automation mode, the WebDriver hook-up.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/core.hpp"
#include "shell/startup_trace.hpp"
#include "shell/url_rules.hpp"
#include "util/private_files.hpp"

namespace zelt::shell {
namespace {

WebKitWebContext* make_web_context(const std::shared_ptr<Core>& core,
                                   const std::optional<std::filesystem::path>& data_dir) {
  WebKitWebsiteDataManager* manager = nullptr;
  std::optional<std::string> why_no_sandbox;
  if (data_dir) {
    // The page's local storage lives with the program's other files and survives restarts.
    const auto base = (*data_dir / "webview").string();
    const auto cache = (*data_dir / "webview" / "cache").string();
    // WebKit would make them with the umask's 0755 and its files 0644: the folders are made
    // private first, and what an earlier run left in them is closed to others.
    if (make_private_dir(cache) && make_private_dir(base)) {
      if (Status tightened = tighten_private_tree(base); !tightened) {
        // The folder itself stays closed to others; some files in it may not be.
        std::fprintf(stderr, "zelt-marovin: the web view's files may be open to others: %s\n",
                     tightened.error().c_str());
        std::fflush(stderr);
      }
      manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
    } else {
      // The data folder could not be made: the page's data stays in memory, and the sandbox,
      // which binds the user's data folders into the web process, would not start it at all.
      why_no_sandbox = "the data folder cannot be made";
    }
  }
  if (manager == nullptr) manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The web process decodes the service's audio and runs the pages: in WebKit's sandbox where
  // bwrap can run. It reads nothing of the data folder (the scheme handler runs here).
  auto tried = core->sandbox ? core->sandbox->wait() : std::optional<std::string>("no try");
  if (!why_no_sandbox) why_no_sandbox = std::move(tried);
  if (why_no_sandbox) {
    std::fprintf(stderr, "zelt-marovin: the web process runs without WebKit's sandbox: %s\n",
                 why_no_sandbox->c_str());
    std::fflush(stderr);
  } else {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  register_schemes(core, context);
  install_download_refusal(core, context);
  if (core->options.automation) install_automation(core, context);
  return context;
}

void set_window_icon(const Core& core, GtkWindow* window) {
  gtk_window_set_icon_name(window, core.context.identifier.c_str());
  auto bytes = asset_bytes(core.context.assets, core.context.icon_key);
  if (!bytes) return;  // no icon: nothing to report
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(window, pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

Status App::create_window(const WindowOptions& options) {
  auto& core = *core_;
  if (core.window) return fail("window " + options.label + " already exists");
  if (!core.web_context) core.web_context = make_web_context(core_, app_data_dir());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(core_, content);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager", content,
      "is-controlled-by-automation", core.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (!view) return fail("cannot create the web view");

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, core.options.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU the page draws on the CPU (see cpu_drawing.hpp); it is simple enough.
  if (core.cpu_drawing)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, options.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  set_window_icon(core, GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  core.window = window;
  core.view = view;
  g_object_ref(view);  // events may still be delivered while the window goes away
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& c = *static_cast<Core*>(data);
                     c.window = nullptr;
                     if (c.view) {
                       g_object_unref(c.view);
                       c.view = nullptr;
                     }
                     gtk_main_quit();
                   }),
                   core_.get());
  // The page may not close its window; only WebDriver, ending its session, does.
  if (core.options.automation)
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto& c = *static_cast<Core*>(data);
                       if (c.window) gtk_widget_destroy(c.window);
                     }),
                     core_.get());
  // Paths chosen for one page are not the next page's.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       static_cast<Core*>(data)->grants.new_page();
                   }),
                   core_.get());
  install_navigation_policy(core_, view);
  install_drag_drop(core_, view);
  install_startup_trace(window, view);

  std::string page = options.page;
  if (!page.empty() && page.front() == '/') page.erase(0, 1);
  const std::string uri = std::string(kAssetOrigin) + "/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

void install_automation(const std::shared_ptr<Core>& core, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto& c = *static_cast<Core*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        // WebDriver matches this name against the capability's browserName.
        webkit_application_info_set_name(info, c.context.package_name.c_str());
        webkit_application_info_set_version(info, c.context.version.major, c.context.version.minor,
                                            c.context.version.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                           return static_cast<Core*>(d)->view;
                         }),
                         data);
      }),
      core.get());
}

}  // namespace zelt::shell
