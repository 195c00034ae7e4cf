#include "shell/player_window.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>
#if defined(GDK_WINDOWING_X11) && defined(QUORVEL_HAVE_XLIB)
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/radio_server.h"
#include "shell/launch.h"

namespace quorvel {

namespace {

constexpr int kContentWidth = 1280;
constexpr int kContentHeight = 820;
constexpr guint kLoadTimeoutSeconds = 60;

// The window frame kept between launches: a key file under the user's state
// folder ($XDG_STATE_HOME, else ~/.local/state).
constexpr const char* kFrameGroup = "QuorvelPlayer";

struct WindowFrame {
  int width = 0;
  int height = 0;
  bool maximized = false;
};

std::string windowFramePath() {
  return std::string(g_get_user_state_dir()) + "/quorvel-player/window.ini";
}

WindowFrame savedWindowFrame() {
  WindowFrame frame;
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, windowFramePath().c_str(), G_KEY_FILE_NONE, nullptr))
    return frame;
  g_autoptr(GError) widthError = nullptr;
  g_autoptr(GError) heightError = nullptr;
  int width = g_key_file_get_integer(file, kFrameGroup, "width", &widthError);
  int height = g_key_file_get_integer(file, kFrameGroup, "height", &heightError);
  // A hand-edited or damaged file must not open an unusable window.
  constexpr int kSmallest = 200;
  constexpr int kLargest = 16384;
  if (widthError == nullptr && heightError == nullptr && width >= kSmallest &&
      height >= kSmallest && width <= kLargest && height <= kLargest) {
    frame.width = width;
    frame.height = height;
  }
  frame.maximized = g_key_file_get_boolean(file, kFrameGroup, "maximized", nullptr);
  return frame;
}

void keepWindowFrame(GtkWindow* window) {
  WindowFrame frame;
  // GTK keeps the default size at the last size the user gave the window,
  // left unchanged while it is maximised: the size to come back to.
  gtk_window_get_default_size(window, &frame.width, &frame.height);
  frame.maximized = gtk_window_is_maximized(window);
  if (frame.width <= 0 || frame.height <= 0) return;
  std::string path = windowFramePath();
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_integer(file, kFrameGroup, "width", frame.width);
  g_key_file_set_integer(file, kFrameGroup, "height", frame.height);
  g_key_file_set_boolean(file, kFrameGroup, "maximized", frame.maximized);
  g_key_file_save_to_file(file, path.c_str(), nullptr);
}

// GTK 4 leaves placement to the window manager (on Wayland always). On X11
// the window is put in the middle of its monitor before it is shown; a window
// manager that places windows itself may still decide otherwise.
void centreOnMonitor(GtkWindow* window) {
#if defined(GDK_WINDOWING_X11) && defined(QUORVEL_HAVE_XLIB)
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width <= 0 || height <= 0) {
    gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr,
                       nullptr);
    gtk_widget_measure(GTK_WIDGET(window), GTK_ORIENTATION_VERTICAL, width, nullptr, &height,
                       nullptr, nullptr);
  }
  int x = area.x + std::max(0, (area.width - width) / 2);
  int y = area.y + std::max(0, (area.height - height) / 2);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x, y);
#else
  (void)window;
#endif
}

void centreWhenShown(GtkWindow* window) {
  g_signal_connect(window, "realize",
                   G_CALLBACK(+[](GtkWindow* realized, gpointer) { centreOnMonitor(realized); }),
                   nullptr);
}

// The menu bar: one item, "Quorvel", whose submenu holds the quit item.
GMenuModel* mainMenu() {
  GMenu* appMenu = g_menu_new();
  g_menu_append(appMenu, "Quit Quorvel", "app.quit");
  GMenu* menuBar = g_menu_new();
  g_menu_append_submenu(menuBar, kDisplayName, G_MENU_MODEL(appMenu));
  g_object_unref(appMenu);
  return G_MENU_MODEL(menuBar);
}

}  // namespace

// The application's delegate: launches the server and holds the window, its
// web view and the running server for the life of the process.
class VodedOriVivavaza {
 public:
  explicit VodedOriVivavaza(GtkApplication* application) : application_(application) {}
  ~VodedOriVivavaza() {
    if (loadTimeout_ != 0) g_source_remove(loadTimeout_);
    if (webView != nullptr) g_object_unref(webView);
    if (window != nullptr) g_object_unref(window);
  }
  VodedOriVivavaza(const VodedOriVivavaza&) = delete;
  VodedOriVivavaza& operator=(const VodedOriVivavaza&) = delete;

  GtkWindow* window = nullptr;
  WebKitWebView* webView = nullptr;
  std::shared_ptr<RadioServer> server;

  void applicationDidFinishLaunching();
  void openPlayer(std::uint16_t port);
  void refuse(const std::string& informativeText);
  // The quit item's action and its key; closing the player window needs no
  // action: GtkApplication ends when its last window goes, and the player
  // window is the only one.
  void installMenuActions();
  void quit();
  void keepFrame() const {
    if (window != nullptr) keepWindowFrame(window);
  }
  int exitStatus() const { return exitStatus_; }

 private:
  void loadPage(const std::string& address);

  GtkApplication* application_;
  guint loadTimeout_ = 0;
  int exitStatus_ = 0;
};

void VodedOriVivavaza::applicationDidFinishLaunching() {
  // The same sequence as the headless host: support folder, page folder,
  // server on the preferred port or the fallback, start.
  LaunchResult launched = launchServer();
  if (launched.server == nullptr) {
    refuse(launched.refusal);
    return;
  }
  server = std::move(launched.server);
  // Presenting the window in openPlayer also brings the application to the
  // front: GTK has no activation apart from its windows.
  openPlayer(server->port());
}

void VodedOriVivavaza::installMenuActions() {
  GSimpleAction* quitAction = g_simple_action_new("quit", nullptr);
  g_signal_connect_swapped(quitAction, "activate",
                           G_CALLBACK(+[](VodedOriVivavaza* self) { self->quit(); }), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(quitAction));
  g_object_unref(quitAction);
  const char* quitKeys[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(application_, "app.quit", quitKeys);
}

void VodedOriVivavaza::quit() {
  keepFrame();
  g_application_quit(G_APPLICATION(application_));
}

void VodedOriVivavaza::openPlayer(std::uint16_t port) {
  GtkWidget* playerWindow = gtk_application_window_new(application_);
  window = GTK_WINDOW(g_object_ref(playerWindow));
  gtk_window_set_title(window, kDisplayName);
  gtk_window_set_resizable(window, TRUE);

  g_autoptr(GMenuModel) menu = mainMenu();
  GtkWidget* menuBar = gtk_popover_menu_bar_new_from_model(menu);
  webView = WEBKIT_WEB_VIEW(g_object_ref(webkit_web_view_new()));
  GtkWidget* view = GTK_WIDGET(webView);
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), menuBar);
  gtk_box_append(GTK_BOX(content), view);
  gtk_window_set_child(window, content);

  // The web view gets the full 1280 by 820; the menu bar sits above it.
  int menuHeight = 0;
  gtk_widget_measure(menuBar, GTK_ORIENTATION_VERTICAL, kContentWidth, nullptr, &menuHeight,
                     nullptr, nullptr);
  WindowFrame frame = savedWindowFrame();
  if (frame.width > 0) {
    gtk_window_set_default_size(window, frame.width, frame.height);
  } else {
    gtk_window_set_default_size(window, kContentWidth, kContentHeight + menuHeight);
  }
  if (frame.maximized) gtk_window_maximize(window);
  centreWhenShown(window);

  g_signal_connect_swapped(window, "close-request",
                           G_CALLBACK(+[](VodedOriVivavaza* self) -> gboolean {
                             self->keepFrame();
                             return FALSE;
                           }),
                           this);

  gtk_window_present(window);
  loadPage("http://127.0.0.1:" + std::to_string(port) + "/base.html");
}

void VodedOriVivavaza::loadPage(const std::string& address) {
  // WebKitGTK has no per-request time-out: a load that has had no answer
  // within the time is stopped, and the window stays open and empty.
  g_signal_connect(webView, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<VodedOriVivavaza*>(data);
                     if (event != WEBKIT_LOAD_COMMITTED || self->loadTimeout_ == 0) return;
                     g_source_remove(self->loadTimeout_);
                     self->loadTimeout_ = 0;
                   }),
                   this);
  loadTimeout_ = g_timeout_add_seconds(
      kLoadTimeoutSeconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<VodedOriVivavaza*>(data);
        self->loadTimeout_ = 0;
        webkit_web_view_stop_loading(self->webView);
        return G_SOURCE_REMOVE;
      },
      this);
  webkit_web_view_load_uri(webView, address.c_str());
}

void VodedOriVivavaza::refuse(const std::string& informativeText) {
  GtkWidget* alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_NONE, "%s", kDisplayName);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s",
                                           informativeText.c_str());
  gtk_window_set_title(GTK_WINDOW(alert), kDisplayName);
  // The text names a folder the user may want to look at: let it be copied.
  GtkWidget* messageArea = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert));
  for (GtkWidget* child = gtk_widget_get_first_child(messageArea); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child) && gtk_label_get_text(GTK_LABEL(child)) == informativeText) {
      gtk_label_set_selectable(GTK_LABEL(child), TRUE);
    }
  }
  GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(alert), "Close", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_CLOSE);
  gtk_widget_grab_focus(close);
  // Held as the application's only window, the alert keeps the application
  // running until it is answered; then the application ends, with the
  // failure in its exit status.
  gtk_window_set_application(GTK_WINDOW(alert), application_);
  exitStatus_ = 1;
  centreWhenShown(GTK_WINDOW(alert));
  g_signal_connect(alert, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer) {
                     gtk_window_destroy(GTK_WINDOW(dialog));
                   }),
                   nullptr);
  gtk_window_present(GTK_WINDOW(alert));
}

bool playerWindowAvailable() { return gtk_init_check(); }

int runPlayerWindow(int /*argc*/, char** argv) {
  // WebKit's sandbox stays on for every user; only a root process (CI
  // containers, where the sandbox's namespaces are often refused) runs the
  // web content without it.
  if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  g_set_prgname("quorvel");
  g_set_application_name(kDisplayName);

  // No application identifier: every launch is its own process with its own
  // server, and no session bus is needed.
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
  auto delegate = std::make_unique<VodedOriVivavaza>(application);

  g_signal_connect_swapped(application, "startup",
                           G_CALLBACK(+[](VodedOriVivavaza* self) { self->installMenuActions(); }),
                           delegate.get());
  g_signal_connect_swapped(application, "activate", G_CALLBACK(+[](VodedOriVivavaza* self) {
                             self->applicationDidFinishLaunching();
                           }),
                           delegate.get());

  // Options are read by the entry point; GTK sees only the program's name.
  char* programOnly[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, programOnly);
  int exitStatus = status != 0 ? status : delegate->exitStatus();
  delegate.reset();
  g_object_unref(application);
  return exitStatus;
}

}  // namespace quorvel
