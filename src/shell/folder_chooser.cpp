/*
 * Opens the desktop's folder dialog without waiting for it and later gives the picked folder's
 * path to a callback. chooseFolder returns before the dialog is answered, so the callback is moved
 * to the heap and lives there until the answer has been handled. The build's GTK decides between
 * two dialog interfaces, and both end in answer, which decides whether the callback runs at all.
 */
#include "shell/folder_chooser.h"

#include <utility>

namespace quorvel {
namespace {

using Chosen = std::function<void(const std::string&)>;

void answer(GFile* folder, Chosen* chosen) {
  // Null is what a cancelled or failed dialog yields; the callback then stays uncalled.
  if (folder == nullptr) return;
  g_autofree char* path = g_file_get_path(folder);
  if (path != nullptr) (*chosen)(path);  // only folders on this machine
}

}  // namespace

void chooseFolder(GtkWindow* parent, const std::string& title, const std::string& current,
                  std::function<void(const std::string&)> chosen) {
  g_autoptr(GFile) start = current.empty() ? nullptr : g_file_new_for_path(current.c_str());
#if GTK_CHECK_VERSION(4, 10, 0)
  GtkFileDialog* dialog = gtk_file_dialog_new();
  gtk_file_dialog_set_title(dialog, title.c_str());
  gtk_file_dialog_set_modal(dialog, TRUE);
  if (start != nullptr) gtk_file_dialog_set_initial_folder(dialog, start);
  gtk_file_dialog_select_folder(
      dialog, parent, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* chosen = static_cast<Chosen*>(data);
        g_autoptr(GFile) folder =
            gtk_file_dialog_select_folder_finish(GTK_FILE_DIALOG(source), result, nullptr);
        answer(folder, chosen);
        // This handler is the sole owner of the heap copy and runs once per dialog, so it frees
        // the copy whether or not a folder came back.
        delete chosen;
      },
      new Chosen(std::move(chosen)));
  // The pending selection keeps its own reference to the dialog, so ours can go at once.
  g_object_unref(dialog);
#else
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (start != nullptr) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start, nullptr);
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkNativeDialog* shown, int response, gpointer data) {
        if (response == GTK_RESPONSE_ACCEPT) {
          g_autoptr(GFile) folder = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(shown));
          answer(folder, static_cast<Chosen*>(data));
        }
        // Comes after answer: dropping the last reference disconnects the handler, and that frees
        // the callback.
        gtk_native_dialog_destroy(shown);
        g_object_unref(shown);
      }),
      new Chosen(std::move(chosen)),
      +[](gpointer data, GClosure*) { delete static_cast<Chosen*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
#endif
}

}  // namespace quorvel
