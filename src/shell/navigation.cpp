#include "shell/navigation.h"

#include <string>


namespace quorvel {
namespace {

struct Origin {
  std::string origin;
  GtkWindow* window;
  std::string sessionBus;
};

bool isWebLink(const char* address) {
  g_autofree char* scheme = g_uri_parse_scheme(address);
  return scheme != nullptr &&
         (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

// The browser is started as the desktop would start it, with the session
// bus the player's own environment no longer names.
void openInBrowser(const Origin& origin, const char* address) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(origin.window));
  g_autoptr(GdkAppLaunchContext) context = gdk_display_get_app_launch_context(display);
  if (!origin.sessionBus.empty()) {
    g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(context), "DBUS_SESSION_BUS_ADDRESS",
                                origin.sessionBus.c_str());
  }
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(address, G_APP_LAUNCH_CONTEXT(context), &error)) {
    g_message("could not open %s: %s", address, error->message);
  }
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const auto* origin = static_cast<const Origin*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (address == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A file the pages made themselves (an exported playlist, at a blob: address
  // of this origin) is saved as a download.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_str_has_prefix(address, "blob:") &&
      sameOrigin(address + 5, origin->origin)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // The player's own pages stay in the view; a new window is never opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      sameOrigin(address, origin->origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only what the user asked for leaves for the browser; a page's own
  // attempt to go elsewhere just stays where it is.
  if (isWebLink(address) && webkit_navigation_action_is_user_gesture(action) &&
      !sameOrigin(address, origin->origin)) {
    openInBrowser(*origin, address);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Downloads go to the desktop's download folder (else ~/Downloads) under the
// name the pages gave, with " (2)", " (3)"… before the extension when that
// name is taken: nothing there is written over.
gboolean chooseDestination(WebKitDownload* download, const char* suggested, gpointer) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  const char* folder = special != nullptr ? special : fallback;
  g_mkdir_with_parents(folder, 0700);
  g_autofree char* base = g_path_get_basename(suggested != nullptr && *suggested ? suggested : "download");
  const std::string name = base;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
  const std::string start = std::string(folder) + "/";
  std::string path = start + name;
  for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n) {
    path = start;
    path.append(stem).append(" (").append(std::to_string(n)).append(")").append(extension);
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

}  // namespace

void saveDownloads(WebKitWebView* webView) {
  g_signal_connect(webkit_web_view_get_network_session(webView), "download-started",
                   G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination",
                                      G_CALLBACK(chooseDestination), nullptr);
                   }),
                   nullptr);
}

bool sameOrigin(const std::string& address, const std::string& origin) {
  g_autoptr(GUri) page = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  g_autoptr(GUri) own = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (page == nullptr || own == nullptr) return false;
  return g_strcmp0(g_uri_get_scheme(page), g_uri_get_scheme(own)) == 0 &&
         g_strcmp0(g_uri_get_host(page), g_uri_get_host(own)) == 0 &&
         g_uri_get_port(page) == g_uri_get_port(own) && g_uri_get_userinfo(page) == nullptr;
}

gulong keepOnOrigin(WebKitWebView* webView, GtkWindow* window, const std::string& origin,
                    const std::string& sessionBus) {
  auto* kept = new Origin{origin, window, sessionBus};
  return g_signal_connect_data(
      webView, "decide-policy", G_CALLBACK(decide), kept,
      +[](gpointer data, GClosure*) { delete static_cast<Origin*>(data); }, GConnectFlags(0));
}

}  // namespace quorvel
