// A second application for the window tests: a small GTK 4 window that
// offers the files named on its command line to a drag started anywhere in
// it, as a file manager does. With --uri-list it offers only the
// text/uri-list form.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Filled once by main and read by prepare through the signal's user data pointer. It can live on
// main's stack because main never returns from its loop.
struct Offer {
  bool uriListOnly = false;
  std::vector<std::string> paths;
};

// Runs when GTK recognises a drag, so the content is built anew each time. The caller receives the
// reference to the returned provider.
GdkContentProvider* prepare(GtkDragSource*, double, double, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  if (offer->uriListOnly) {
    std::string list;
    for (const auto& path : offer->paths) {
      g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      list += std::string(uri) + "\r\n";
    }
    // The bytes are a copy, so the provider does not depend on the local string.
    g_autoptr(GBytes) bytes = g_bytes_new(list.data(), list.size());
    return gdk_content_provider_new_for_bytes("text/uri-list", bytes);
  }
  GSList* files = nullptr;
  for (const auto& path : offer->paths)
    files = g_slist_append(files, g_file_new_for_path(path.c_str()));
  GdkFileList* list = gdk_file_list_new_from_list(files);
  // The file list holds its own references, and the typed provider copies the boxed list, so both
  // local ones are released here.
  g_slist_free_full(files, g_object_unref);
  GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  return provider;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  // Line buffering gets each message out at once even when stdout is a file or pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Offer offer;
  // The flag may stand anywhere; every other argument is taken as a path, in order.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--uri-list") {
      offer.uriListOnly = true;
    } else {
      offer.paths.emplace_back(argv[i]);
    }
  }
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_label_new("drag me");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(prepare), &offer);
  // What became of each drag, for a test that finds nothing dropped.
  g_signal_connect(source, "drag-begin",
                   G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gpointer) { std::puts("drag began"); }),
                   nullptr);
  // Returning FALSE leaves GTK to handle the failed drag in its default way.
  g_signal_connect(
      source, "drag-cancel",
      G_CALLBACK(+[](GtkDragSource*, GdkDrag*, GdkDragCancelReason reason, gpointer) -> gboolean {
        std::printf("drag cancelled (%s)\n", reason == GDK_DRAG_CANCEL_NO_TARGET ? "no target"
                                             : reason == GDK_DRAG_CANCEL_USER_CANCELLED
                                                 ? "user cancelled"
                                                 : "error");
        return FALSE;
      }),
      nullptr);
  g_signal_connect(
      source, "drag-end",
      G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer) { std::puts("drag ended"); }),
      nullptr);
  // The widget takes ownership of the controller, so source needs no unref.
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), area);
  // Exiting here is what ends the endless loop below, with status 0.
  g_signal_connect(window, "close-request",
                   G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean { exit(0); }), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  while (true) g_main_context_iteration(nullptr, TRUE);
}
