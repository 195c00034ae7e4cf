#include "shell/desktop_drops.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "names/extension_sets.h"
#include "names/path_text.h"
#include "shell/log_domain.h"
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

std::vector<std::string> pathsOfUriList(const std::string& text) {
  std::vector<std::string> paths;
  g_auto(GStrv) uris = g_uri_list_extract_uris(text.c_str());
  for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) paths.emplace_back(path);  // only files on this machine
  }
  return paths;
}

// A drop being read: its files arrive later, from the main loop.
struct Reading {
  GdkDrop* drop;
  std::weak_ptr<bool> alive;
  DesktopDrops* drops;
  GOutputStream* received = nullptr;

  void finish(const std::vector<std::string>& paths) {
    const bool taken = !paths.empty() && !alive.expired();
    if (taken) drops->drop(paths);
    gdk_drop_finish(drop, taken ? GDK_ACTION_COPY : GdkDragAction(0));
    g_object_unref(drop);
    if (received != nullptr) g_object_unref(received);
    delete this;
  }
};

// The text/uri-list form, read whole.
void readUriList(Reading* reading) {
  static const char* kForms[] = {"text/uri-list", nullptr};
  gdk_drop_read_async(
      reading->drop, kForms, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* reading = static_cast<Reading*>(data);
        g_autoptr(GInputStream) stream =
            gdk_drop_read_finish(GDK_DROP(source), result, nullptr, nullptr);
        if (stream == nullptr) {
          reading->finish({});
          return;
        }
        reading->received = g_memory_output_stream_new_resizable();
        g_output_stream_splice_async(
            reading->received, stream,
            GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* target, GAsyncResult* spliced, gpointer data) {
              auto* reading = static_cast<Reading*>(data);
              if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), spliced, nullptr) < 0) {
                reading->finish({});
                return;
              }
              auto* memory = G_MEMORY_OUTPUT_STREAM(target);
              const std::string text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                     g_memory_output_stream_get_data_size(memory));
              reading->finish(pathsOfUriList(text));
            },
            reading);
      },
      reading);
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

gboolean readDrop(GtkDropTargetAsync*, GdkDrop* drop, double, double, gpointer data) {
  auto* self = static_cast<DesktopDrops*>(data);
  auto* reading = new Reading{GDK_DROP(g_object_ref(drop)), self->alive_, self};
  if (gdk_content_formats_contain_mime_type(gdk_drop_get_formats(drop), "text/uri-list")) {
    readUriList(reading);
    return TRUE;
  }
  gdk_drop_read_value_async(
      drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* reading = static_cast<Reading*>(data);
        const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, nullptr);
        if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
          reading->finish({});
          return;
        }
        reading->finish(pathsOf(static_cast<GdkFileList*>(g_value_get_boxed(value))));
      },
      reading);
  return TRUE;
}

}  // namespace

DesktopDrops::DesktopDrops(GtkWindow* window, WebKitWebView* webView, PageBridge& bridge)
    : webView_(webView), bridge_(bridge) {
  // On the window in the capture phase, so the web view never sees the drop:
  // left to it, it would navigate to the file.
  // GTK 4 sources offer their files both as a file list, which this GTK
  // takes through the document portal's file transfer when that is offered
  // (and fails on where the portal cannot), and as the plain text/uri-list:
  // the latter is read wherever it is offered.
  GdkContentFormatsBuilder* wanted = gdk_content_formats_builder_new();
  gdk_content_formats_builder_add_gtype(wanted, GDK_TYPE_FILE_LIST);
  gdk_content_formats_builder_add_mime_type(wanted, "text/uri-list");
  GtkDropTargetAsync* target =
      gtk_drop_target_async_new(gdk_content_formats_builder_free_to_formats(wanted), GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  for (const char* moving : {"drag-enter", "drag-motion"}) {
    g_signal_connect(target, moving,
                     G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, double, double,
                                    gpointer) -> GdkDragAction { return GDK_ACTION_COPY; }),
                     nullptr);
  }
  g_signal_connect(target, "accept",
                   G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, gpointer) -> gboolean {
                     // A drag started in the pages themselves stays theirs.
                     if (gdk_drop_get_drag(drop) != nullptr) return FALSE;
                     GdkContentFormats* formats = gdk_drop_get_formats(drop);
                     return gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST) ||
                            gdk_content_formats_contain_mime_type(formats, "text/uri-list");
                   }),
                   nullptr);
  g_signal_connect(target, "drop", G_CALLBACK(readDrop), this);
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
  if (chosen_.empty()) {
    log::debug(kLaunchLog, "a file chooser the pages opened is left to the listener");
    return false;
  }
  log::debug(kLaunchLog,
             "the pages' file input is given " + std::to_string(chosen_.size()) + " dropped files");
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
