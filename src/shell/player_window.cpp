#include "shell/player_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>
#if defined(GDK_WINDOWING_X11) && defined(QUORVEL_HAVE_XLIB)
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "server/radio_server.h"
#include "shell/desktop_drops.h"
#include "shell/folder_chooser.h"
#include "shell/launch.h"
#include "shell/light_rendering.h"
#include "shell/log_domain.h"
#include "shell/media_controls.h"
#include "shell/music_choice.h"
#include "shell/navigation.h"
#include "shell/page_bridge.h"
#include "shell/playing_session.h"
#include "shell/run_once_after.h"
#include "shell/track_files.h"
#include "shell/window_state.h"

namespace quorvel {

namespace {

// The pages restarted a track whose clock stood still while it should have played.
// Only the numbers are taken from the report: it is outside input.
void logStall(const nlohmann::json& report) {
  auto number = [&](const char* key) {
    auto found = report.find(key);
    return found != report.end() && found->is_number() ? found->get<double>() : -1.0;
  };
  const double position = number("position");
  const double stood = number("stood");
  if (position < 0 || stood < 0) return;
  char line[160];
  std::snprintf(line, sizeof line,
                "the track's clock stood still for %.0f ms at %.2f s while it should have "
                "played; started again from there",
                stood, position);
  log::warn(kPlaybackLog, line);
}

constexpr int kContentWidth = 1280;
constexpr int kContentHeight = 820;
// The pages lay themselves out down to a phone-sized 360 px; below 480 px of height
// the player bar and the top bar would leave nothing of the library between them.
constexpr int kSmallestContentWidth = 360;
constexpr int kSmallestContentHeight = 480;
constexpr guint kLoadTimeoutSeconds = 60;
// How long the pages may take to keep their state when the player quits.
constexpr guint kLeaveTimeoutMs = 1000;
// Main loop turns the engine gets to close its page once the player has ended.
constexpr int kClosingTurns = 100;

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

// The page isolates names in its title (U+2066 to U+2069) so that a name
// written right to left cannot reorder the text around it; window lists,
// window searches and the media controls take the title as plain text.
std::string withoutBidiIsolates(const char* title) {
  std::string plain;
  for (const char* c = title; *c != '\0'; ++c) {
    if (c[0] == '\xe2' && c[1] == '\x81' && c[2] >= '\xa6' && c[2] <= '\xa9') {
      c += 2;
      continue;
    }
    plain.push_back(*c);
  }
  return plain;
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
// web view and the running server for the life of the process, with what
// links the window to the desktop (drops, media controls) and to the pages.
class VodedOriVivavaza {
 public:
  explicit VodedOriVivavaza(GtkApplication* application) : application_(application) {}
  ~VodedOriVivavaza() { tearDown(); }
  VodedOriVivavaza(const VodedOriVivavaza&) = delete;
  VodedOriVivavaza& operator=(const VodedOriVivavaza&) = delete;

  GtkWindow* window = nullptr;
  WebKitWebView* webView = nullptr;
  std::shared_ptr<RadioServer> server;
  // The session bus's address, kept for the programs the player starts
  // (empty: none).
  std::string sessionBus;

  void applicationDidFinishLaunching();
  void openPlayer(std::uint16_t port);
  void refuse(const std::string& informativeText);
  // The quit item's action and its key.
  void installMenuActions();
  // The one way out, for the quit item, closing the window, the media
  // controls and SIGTERM/SIGINT/SIGHUP: the pages keep their state, then the
  // window's is kept and the application ends.
  void quit();
  void endNow();
  // Once the application has ended: the window and its web view go, so the
  // engine ends the page's processes in order, and the server stops taking
  // connections. Answers already under way may still be running.
  void tearDown();
  // Files named on a command line (this launch's or a later one's), files
  // from the file manager's "Open With" and from the media controls.
  void open(const std::vector<std::string>& paths);
  // A later launch, or the media controls, bring the player to the front.
  void raise() {
    if (window != nullptr) gtk_window_present(window);
  }
  void keepState() {
    if (bridge_ != nullptr) bridge_->flushState();
    if (window == nullptr) return;
    const Result<void> kept = keepWindowFrame(window, trackNotifications_);
    if (!kept && !frameNotKeptSaid_) {
      frameNotKeptSaid_ = true;
      log::warn(kLaunchLog, "the window's size could not be kept in " + windowStateFolder() + ": " +
                                kept.failure().text());
    }
  }
  int exitStatus() const { return exitStatus_; }

 private:
  void loadPage(const std::string& address);
  void followPageTitle();
  // The pages' own process: said in the log when it stops answering or ends,
  // and the pages are loaded again after it ended.
  void watchPagesProcess();
  void connectMediaControls();
  // The listener's own settings in the pages: the music folder, chosen in
  // the desktop's folder dialog, and notifications on a change of track.
  void connectSettings();
  void sendSettings();
  // The library is read from the chosen folder at once, by a server of its
  // own; the pages come back from it as after a launch.
  void useMusicFolder(const std::string& folder);

  GtkApplication* application_;
  guint loadTimeout_ = 0;
  guint leaveTimeout_ = 0;
  int exitStatus_ = 0;
  bool ended_ = false;
  bool frameNotKeptSaid_ = false;
  bool trackNotifications_ = true;
  bool loadWatched_ = false;
  gulong originHandler_ = 0;
  // Servers the player has moved away from: stopped, kept while answers
  // already under way may still use them.
  std::vector<std::shared_ptr<RadioServer>> retired_;
  std::vector<std::string> waitingFiles_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<DesktopDrops> drops_;
  std::unique_ptr<MediaControls> controls_;
  std::unique_ptr<PlayingSession> session_;
};

void VodedOriVivavaza::applicationDidFinishLaunching() {
  // A later launch without files only asks for the window.
  if (server != nullptr || exitStatus_ != 0) {
    raise();
    return;
  }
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

void VodedOriVivavaza::open(const std::vector<std::string>& paths) {
  if (drops_ == nullptr) {
    waitingFiles_.insert(waitingFiles_.end(), paths.begin(), paths.end());
    return;
  }
  drops_->drop(paths);
  raise();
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
  if (ended_) return;
  // The pages keep some state (the position) only now and then: they are
  // asked to keep it all before the end, for a moment at most. Asked twice,
  // the player ends at once.
  if (bridge_ != nullptr && bridge_->ready() && leaveTimeout_ == 0) {
    bridge_->on("left", [this](const nlohmann::json&) { endNow(); });
    bridge_->send({{"type", "leave"}});
    leaveTimeout_ = runOnceAfter(kLeaveTimeoutMs, [this] {
      leaveTimeout_ = 0;
      endNow();
    });
    return;
  }
  endNow();
}

void VodedOriVivavaza::endNow() {
  if (leaveTimeout_ != 0) {
    g_source_remove(leaveTimeout_);
    leaveTimeout_ = 0;
  }
  keepState();
  g_application_quit(G_APPLICATION(application_));
}

void VodedOriVivavaza::tearDown() {
  if (ended_) return;
  ended_ = true;
  if (loadTimeout_ != 0) g_source_remove(loadTimeout_);
  if (leaveTimeout_ != 0) g_source_remove(leaveTimeout_);
  loadTimeout_ = leaveTimeout_ = 0;
  controls_.reset();
  session_.reset();
  drops_.reset();
  bridge_.reset();  // writes the pages' state if a change is still waiting
  if (webView != nullptr) g_signal_handlers_disconnect_by_data(webView, this);
  if (window != nullptr) {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_window_destroy(window);
    g_object_unref(window);
    window = nullptr;
  }
  if (webView != nullptr) {
    g_object_unref(webView);
    webView = nullptr;
  }
  // The engine closes the page from the main loop: a few turns of it, never
  // waiting, let it do so before the process ends.
  for (int turn = 0; turn < kClosingTurns && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
  if (server != nullptr) server->stop();
}

WebKitWebView* newPlayerView() {
  WebKitSettings* settings = webkit_settings_new();
  // The engine's own media session would publish a second, partial set of
  // media controls; the pages report to the host's instead.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "MediaSession") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
  applyLightViewSettings(settings);
  // At debug the pages' console (their warnings, a stall, a failed play)
  // goes to standard error with the host's own lines.
  if (log::enabled(log::Level::debug)) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  // A player asked to play (files it was given, the media keys) starts
  // without a click in the page first.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                            "web-context", lightWebContext(),
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  return view;
}

void VodedOriVivavaza::openPlayer(std::uint16_t port) {
  GtkWidget* playerWindow = gtk_application_window_new(application_);
  window = GTK_WINDOW(g_object_ref(playerWindow));
  gtk_window_set_title(window, kDisplayName);
  gtk_window_set_resizable(window, TRUE);

  g_autoptr(GMenuModel) menu = mainMenu();
  GtkWidget* menuBar = gtk_popover_menu_bar_new_from_model(menu);
  webView = WEBKIT_WEB_VIEW(g_object_ref_sink(newPlayerView()));
  GtkWidget* view = GTK_WIDGET(webView);
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  // The pages' own tree is published by the web process on the
  // accessibility bus; GTK before 4.14 has no way to hang it under this
  // widget (GtkAtSpiSocket), so assistive technologies see the view alone:
  // it at least says what it is.
  gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Quorvel player", -1);
  gtk_widget_set_size_request(view, kSmallestContentWidth, kSmallestContentHeight);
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

  // Closing the window quits as the quit item does, once the pages have
  // kept their state.
  g_signal_connect_swapped(window, "close-request",
                           G_CALLBACK(+[](VodedOriVivavaza* self) -> gboolean {
                             self->quit();
                             return TRUE;
                           }),
                           this);

  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  trackNotifications_ = frame.trackNotifications;
  originHandler_ = keepOnOrigin(webView, window, origin, sessionBus);
  saveDownloads(webView);
  followPageTitle();
  watchPagesProcess();
  bridge_ = std::make_unique<PageBridge>(webView, origin, windowStateFolder() + "/pages.json");
  drops_ = std::make_unique<DesktopDrops>(window, webView, *bridge_);
  bridge_->on("stalled", [](const nlohmann::json& report) { logStall(report); });
  session_ = std::make_unique<PlayingSession>(application_, window);
  bridge_->on("playback",
              [this](const nlohmann::json& report) { session_->follow(report, trackNotifications_); });
  connectMediaControls();
  connectSettings();

  gtk_window_present(window);
  loadPage(origin + "/base.html");
  if (!waitingFiles_.empty()) {
    std::vector<std::string> files;
    files.swap(waitingFiles_);
    open(files);
  }
}

void VodedOriVivavaza::watchPagesProcess() {
  g_signal_connect(webView, "notify::is-web-process-responsive",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_is_web_process_responsive(view)) {
                       log::info(kLaunchLog, "the pages' process answers again");
                     } else {
                       log::warn(kLaunchLog, "the pages' process has stopped answering");
                     }
                   }),
                   nullptr);
  g_signal_connect(
      webView, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<VodedOriVivavaza*>(data);
        if (self->ended_) return;
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "it went over its memory limit"
                              : "it was ended";
        log::warn(kLaunchLog, std::string("the pages' process ended (") + why +
                                  "); the pages are loaded again");
        // Left alone the window would stay empty for good.
        webkit_web_view_reload(view);
      }),
      this);
}

void VodedOriVivavaza::followPageTitle() {
  g_signal_connect(webView, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     auto* self = static_cast<VodedOriVivavaza*>(data);
                     const char* title = webkit_web_view_get_title(view);
                     const std::string plain =
                         title != nullptr ? withoutBidiIsolates(title) : std::string();
                     gtk_window_set_title(self->window,
                                          plain.empty() ? kDisplayName : plain.c_str());
                   }),
                   this);
}

void VodedOriVivavaza::connectMediaControls() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
  if (bus == nullptr) return;  // no session bus: no media controls
  MediaControlsHooks hooks;
  hooks.control = [this](const nlohmann::json& command) {
    nlohmann::json message = command;
    message["type"] = "control";
    bridge_->send(message);
  };
  hooks.raise = [this] { raise(); };
  hooks.quit = [this] { quit(); };
  hooks.open = [this](const std::string& path) { open({path}); };
  hooks.fileUrl = [this](const std::string& address) {
    const auto file = fileOfAddress(server->paths(), address);
    return file ? fileUrl(*file) : std::string();
  };
  hooks.artUrl = [this](const std::string& address,
                        std::function<void(const std::string&)> ready) {
    const auto source = coverSourceOf(server->paths(), address);
    if (!source) return;
    if (!source->embedded) {
      ready(fileUrl(source->file));
      return;
    }
    const std::string folder = cacheFolderPath() + "/art";
    if (auto kept = alreadyKeptPicture(folder, source->file)) {
      ready(fileUrl(*kept));
      return;
    }
    // The picture is taken out of the file by the media tools, away from
    // the main loop; the answer comes back to it.
    std::thread([folder, file = source->file, tools = server->tools(),
                 ready = std::move(ready)]() mutable {
      const auto kept = keptEmbeddedPicture(folder, file, tools);
      if (!kept) return;
      runOnceAfter(0, [ready = std::move(ready), url = fileUrl(*kept)] { ready(url); });
    }).detach();
  };
  controls_ = std::make_unique<MediaControls>(bus, kApplicationId, std::move(hooks));
  bridge_->on("playback", [this](const nlohmann::json& report) {
    controls_->follow(report);
    session_->follow(report, trackNotifications_);
  });
}

void VodedOriVivavaza::connectSettings() {
  bridge_->on("choose-music-folder", [this](const nlohmann::json&) {
    chooseFolder(window, "Choose Music Folder", server->paths().musicFolder,
                 [this](const std::string& folder) { useMusicFolder(folder); });
  });
  bridge_->on("track-notifications", [this](const nlohmann::json& message) {
    auto enabled = message.find("enabled");
    if (enabled == message.end() || !enabled->is_boolean()) return;
    trackNotifications_ = enabled->get<bool>();
    keepState();
    sendSettings();
  });
  sendSettings();
}

void VodedOriVivavaza::sendSettings() {
  bridge_->setHostSettings(
      {{"musicFolder", server->paths().musicFolder}, {"trackNotifications", trackNotifications_}});
}

void VodedOriVivavaza::useMusicFolder(const std::string& folder) {
  if (ended_ || server == nullptr) return;
  if (const Result<void> kept = keepChosenMusicFolder(folder); !kept) {
    log::warn(kLaunchLog, "the chosen music folder could not be kept in " + playerStateFolder() +
                              ": " + kept.failure().text());
  }
  LaunchResult next = launchServer(folder);
  if (next.server == nullptr) {
    log::warn(kLaunchLog, "could not read the music folder " + folder + ": " + next.refusal);
    return;
  }
  // What the pages keep only now and then (the position) is kept first.
  auto moveOn = [this, next = std::move(next.server)]() mutable {
    if (leaveTimeout_ != 0) {
      g_source_remove(leaveTimeout_);
      leaveTimeout_ = 0;
    }
    if (ended_) return;
    bridge_->flushState();
    server->stop();
    retired_.push_back(std::move(server));
    server = std::move(next);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
    g_signal_handler_disconnect(webView, originHandler_);
    originHandler_ = keepOnOrigin(webView, window, origin, sessionBus);
    bridge_->setOrigin(origin);
    sendSettings();
    loadPage(origin + "/base.html");
  };
  if (bridge_->ready() && leaveTimeout_ == 0) {
    auto shared = std::make_shared<decltype(moveOn)>(std::move(moveOn));
    bridge_->on("left", [shared](const nlohmann::json&) { (*shared)(); });
    bridge_->send({{"type", "leave"}});
    leaveTimeout_ = runOnceAfter(kLeaveTimeoutMs, [this, shared] {
      leaveTimeout_ = 0;
      (*shared)();
    });
    return;
  }
  moveOn();
}

void VodedOriVivavaza::loadPage(const std::string& address) {
  // WebKitGTK has no per-request time-out: a load that has had no answer
  // within the time is stopped, and the window stays open and empty.
  if (loadTimeout_ != 0) g_source_remove(loadTimeout_);
  if (!loadWatched_) {
    loadWatched_ = true;
    g_signal_connect(webView, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<VodedOriVivavaza*>(data);
                     if (event != WEBKIT_LOAD_COMMITTED || self->loadTimeout_ == 0) return;
                     g_source_remove(self->loadTimeout_);
                     self->loadTimeout_ = 0;
                   }),
                   this);
  }
  loadTimeout_ = runOnceAfter(kLoadTimeoutSeconds * 1000, [this, address] {
    loadTimeout_ = 0;
    log::warn(kLaunchLog, address + " had no answer within " + std::to_string(kLoadTimeoutSeconds) +
                              " s; its load was stopped");
    webkit_web_view_stop_loading(webView);
  });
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

namespace {

std::vector<std::string> pathsOf(GFile** files, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    g_autofree char* path = g_file_get_path(files[i]);
    if (path != nullptr) paths.emplace_back(path);  // only files on this machine
  }
  return paths;
}

// Logging out ends the player with SIGTERM, a terminal with SIGINT (Ctrl+C)
// or SIGHUP (the terminal closed): each quits as the quit item does, keeping
// the window's state.
void quitOnSignals(VodedOriVivavaza* delegate) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<VodedOriVivavaza*>(data)->quit();
          return G_SOURCE_CONTINUE;
        },
        delegate);
  }
}

}  // namespace

void nameSoundStreams() {
  const char* chosen = std::getenv("PULSE_PROP");
  if (chosen != nullptr && *chosen != '\0') return;
  const std::string properties = std::string("application.icon_name='") + kApplicationId +
                                 "' application.id='" + kApplicationId + "'";
  setenv("PULSE_PROP", properties.c_str(), 1);
}

namespace {

// WebKit's web process publishes a media player of its own on the session
// bus (org.mpris.MediaPlayer2.<application id>.Sandboxed.instance-N, on a
// connection of its own made from the session bus address it inherits) for
// any page that makes a sound: media elements and Web Audio alike. Neither a
// setting nor a feature turns it off (the MediaSession feature off, the
// RemoteMediaSessionManager feature on, muted elements: it is published all
// the same). Once this process holds its own connection to the bus, the
// address in its environment is replaced by one that names no bus, so the
// engine's processes, started later with this environment, find none and the
// host's media player is the only one. Unset would not do: the bus would be
// found at its usual place under XDG_RUNTIME_DIR. The address, for the
// programs the player starts for the user.
std::string hideSessionBusFromTheEngine(GApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (bus == nullptr) return "";
  g_autoptr(GError) error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return address != nullptr ? address : "";
}

}  // namespace

namespace {

void connectApplication(GtkApplication* application, VodedOriVivavaza* delegate) {
  g_signal_connect_swapped(application, "startup",
                           G_CALLBACK(+[](VodedOriVivavaza* self) { self->installMenuActions(); }),
                           delegate);
  g_signal_connect_swapped(application, "activate", G_CALLBACK(+[](VodedOriVivavaza* self) {
                             self->applicationDidFinishLaunching();
                           }),
                           delegate);
  g_signal_connect(
      application, "open",
      G_CALLBACK(+[](GApplication*, GFile** opened, int count, const char*, gpointer data) {
        auto* self = static_cast<VodedOriVivavaza*>(data);
        self->open(pathsOf(opened, count));
        self->applicationDidFinishLaunching();
      }),
      delegate);
}

// Whether the holder of the player's name on the bus is a running player
// (an application that takes files), not some other program using the name.
bool heldByAPlayer(GtkApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application));
  if (bus == nullptr) return true;
  constexpr int kPatienceMs = 5000;
  g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
      bus, kApplicationId, g_application_get_dbus_object_path(G_APPLICATION(application)),
      "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPatienceMs, nullptr, nullptr);
  if (answer == nullptr) return false;
  const char* description = nullptr;
  g_variant_get(answer, "(&s)", &description);
  return description != nullptr && std::strstr(description, "org.gtk.Application") != nullptr;
}

}  // namespace

bool playerWindowAvailable() { return gtk_init_check(); }

int runPlayerWindow(const char* program, const std::vector<std::string>& files) {
  // WebKit's sandbox stays on for every user; only a root process (CI
  // containers, where the sandbox's namespaces are often refused) runs the
  // web content without it.
  if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  g_set_prgname("quorvel");
  g_set_application_name(kDisplayName);

  // One player per user session: a later launch hands its files (or just
  // its wish to be seen) to the running one over the session bus and ends.
  // Without a session bus every launch is a player of its own; so is one
  // whose name on the bus another program holds.
  GtkApplication* application = nullptr;
  std::unique_ptr<VodedOriVivavaza> delegate;
  g_autoptr(GError) error = nullptr;
  for (const GApplicationFlags flags :
       {G_APPLICATION_HANDLES_OPEN,
        GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)}) {
    if (application != nullptr) {
      delegate.reset();
      g_object_unref(application);
    }
    application = gtk_application_new(kApplicationId, flags);
    delegate = std::make_unique<VodedOriVivavaza>(application);
    connectApplication(application, delegate.get());
    g_clear_error(&error);
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      // A program that is no player holding the name fails the registration.
      std::fprintf(stderr,
                   "quorvel: warning: the name %s on the session bus could not be used (%s); "
                   "this player runs on its own\n",
                   kApplicationId, error->message);
      continue;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application)) || heldByAPlayer(application)) break;
    std::fprintf(stderr,
                 "quorvel: warning: another program holds the name %s on the session bus; this "
                 "player runs on its own\n",
                 kApplicationId);
  }
  if (!g_application_get_is_registered(G_APPLICATION(application))) {
    g_object_unref(application);
    return 1;
  }

  if (!g_application_get_is_remote(G_APPLICATION(application))) {
    delegate->sessionBus = hideSessionBusFromTheEngine(G_APPLICATION(application));
  }
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    // Run, so the files (or the activation) are sent to the running player
    // and the connection is flushed and let go before this process ends.
    std::vector<char*> arguments = {const_cast<char*>(program), const_cast<char*>("--")};
    for (const auto& file : files) arguments.push_back(const_cast<char*>(file.c_str()));
    arguments.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(application),
                                         static_cast<int>(arguments.size() - 1), arguments.data());
    delegate.reset();
    g_object_unref(application);
    return status;
  }

  std::vector<GFile*> named;
  named.reserve(files.size());
  for (const auto& file : files) named.push_back(g_file_new_for_commandline_arg(file.c_str()));
  delegate->open(pathsOf(named.data(), static_cast<int>(named.size())));
  for (GFile* file : named) g_object_unref(file);
  quitOnSignals(delegate.get());
  // Options are read by the entry point; GTK sees only the program's name.
  char* programOnly[] = {const_cast<char*>(program), nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
  const int exitStatus = status != 0 ? status : delegate->exitStatus();
  delegate->tearDown();
  // The server's workers are never joined: some may still be answering the
  // engine's last requests, and the process's static destructors (ours and
  // the libraries') must not run under them. Everything worth keeping is on
  // disk by now.
  std::fflush(nullptr);
  _exit(exitStatus);
}

}  // namespace quorvel
