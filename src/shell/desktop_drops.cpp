#include "shell/desktop_drops.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "catalogue/library.h"
#include "shell/run_once_after.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Offers the pages never took up (a page reloaded meanwhile) are let go.
constexpr std::size_t kOfferedKept = 16;
// The file input follows its announcement at once; should it never come,
// the files are not kept for a file chooser the user opens later.
constexpr guint kChosenKeptMs = 5000;

struct DroppedFile {
  std::string absolute;
  std::string name;
  std::string pathInFolder;  // empty for a loose file
};

// System litter (.DS_Store, ._name, .hidden folders) is never worth uploading.
bool hidden(const std::string& name) { return name.empty() || name.front() == '.'; }

std::string displayName(const fs::path& path) {
  g_autofree char* name = g_filename_display_name(path.filename().c_str());
  return name;
}

// A folder's audio files, in the order a file manager lists them (numbers
// in names by value), folders walked recursively. Links to folders are not
// followed, so a link back up cannot walk forever.
void collectFolder(const fs::path& folder, const std::string& relative,
                   std::vector<DroppedFile>& out) {
  std::error_code error;
  std::vector<std::pair<std::string, fs::directory_entry>> children;
  for (const auto& child : fs::directory_iterator(folder, error)) {
    std::string name = displayName(child.path());
    if (hidden(name)) continue;
    // Case-blind, as in the pages' own folder walk, whatever the locale.
    g_autofree char* folded = g_utf8_casefold(name.c_str(), -1);
    g_autofree char* key = g_utf8_collate_key_for_filename(folded, -1);
    children.emplace_back(key, child);
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, child] : children) {
    std::string name = displayName(child.path());
    std::string inFolder = relative;
    inFolder += '/';
    inFolder += name;
    if (child.is_directory(error) && !child.is_symlink(error)) {
      collectFolder(child.path(), inFolder, out);
    } else if (child.is_regular_file(error) &&
               audioExtensions().count(extensionOf(child.path().filename().string())) != 0) {
      out.push_back({child.path().string(), name, inFolder});
    }
  }
}

std::vector<DroppedFile> collect(const std::vector<std::string>& paths) {
  std::vector<DroppedFile> files;
  for (const auto& path : paths) {
    std::error_code error;
    const fs::path dropped(path);
    if (fs::is_directory(dropped, error)) {
      collectFolder(dropped, displayName(dropped), files);
    } else if (fs::is_regular_file(dropped, error)) {
      // A loose file goes to the pages whatever it is: one that is not audio
      // gets their usual refusal.
      files.push_back({path, displayName(dropped), ""});
    }
  }
  return files;
}

std::vector<std::string> pathsOf(GdkFileList* list) {
  std::vector<std::string> paths;
  g_autoptr(GSList) files = gdk_file_list_get_files(list);
  for (GSList* item = files; item != nullptr; item = item->next) {
    g_autofree char* path = g_file_get_path(G_FILE(item->data));
    if (path != nullptr) paths.emplace_back(path);  // only files on this machine
  }
  return paths;
}

}  // namespace

DesktopDrops::DesktopDrops(GtkWindow* window, WebKitWebView* webView, PageBridge& bridge)
    : webView_(webView), bridge_(bridge) {
  // On the window in the capture phase, so the web view never sees the drop:
  // left to it, it would navigate to the file.
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_signal_connect(target, "accept",
                   G_CALLBACK(+[](GtkDropTarget*, GdkDrop* drop, gpointer) -> gboolean {
                     // A drag started in the pages themselves stays theirs.
                     if (gdk_drop_get_drag(drop) != nullptr) return FALSE;
                     GdkContentFormats* formats = gdk_drop_get_formats(drop);
                     return gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST) ||
                            gdk_content_formats_contain_mime_type(formats, "text/uri-list");
                   }),
                   nullptr);
  g_signal_connect(target, "drop",
                   G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double,
                                  gpointer data) -> gboolean {
                     if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
                     auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
                     static_cast<DesktopDrops*>(data)->drop(pathsOf(list));
                     return TRUE;
                   }),
                   this);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(target));

  g_signal_connect(
      webView, "run-file-chooser",
      G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) -> gboolean {
        return static_cast<DesktopDrops*>(data)->answerFileChooser(request);
      }),
      this);
  // The pages name the offer they are about to open the file input for;
  // the next file chooser then gets its files.
  bridge_.on("take-drop", [this](const nlohmann::json& message) {
    auto token = message.find("token");
    if (token == message.end() || !token->is_number_unsigned()) return;
    auto offer = offered_.find(token->get<unsigned>());
    if (offer == offered_.end()) return;
    chosen_ = std::move(offer->second);
    offered_.erase(offer);
    if (chosenTimeout_ != 0) g_source_remove(chosenTimeout_);
    chosenTimeout_ = runOnceAfter(kChosenKeptMs, [this] {
      chosenTimeout_ = 0;
      chosen_.clear();
    });
  });
}

DesktopDrops::~DesktopDrops() {
  if (chosenTimeout_ != 0) g_source_remove(chosenTimeout_);
  g_signal_handlers_disconnect_by_data(webView_, this);
}

void DesktopDrops::drop(const std::vector<std::string>& paths) {
  std::vector<DroppedFile> files = collect(paths);
  if (files.empty()) return;
  nlohmann::json described = nlohmann::json::array();
  std::vector<std::string> absolute;
  for (const auto& file : files) {
    described.push_back({{"name", file.name},
                         {"path", file.pathInFolder.empty() ? nlohmann::json(nullptr)
                                                            : nlohmann::json(file.pathInFolder)}});
    absolute.push_back(file.absolute);
  }
  const unsigned token = nextToken_++;
  offered_[token] = std::move(absolute);
  while (offered_.size() > kOfferedKept) offered_.erase(offered_.begin());
  bridge_.send({{"type", "drop"}, {"token", token}, {"files", described}});
}

bool DesktopDrops::answerFileChooser(WebKitFileChooserRequest* request) {
  // Any other file chooser (the pages' own "add files") is the user's.
  if (chosen_.empty()) return false;
  std::vector<const char*> files;
  for (const auto& path : chosen_) files.push_back(path.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, files.data());
  chosen_.clear();
  if (chosenTimeout_ != 0) {
    g_source_remove(chosenTimeout_);
    chosenTimeout_ = 0;
  }
  return true;
}

}  // namespace quorvel
