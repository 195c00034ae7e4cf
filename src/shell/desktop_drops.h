#pragma once
// Files dropped on the window by other applications, and files the player
// is asked to open: handed to the pages exactly as if dropped in them. The
// pages get the names and, for files from folders, their paths inside the
// dropped folder; they then open a file input, which the host answers with
// the files themselves, so the upload, its progress and the answers are the
// pages' own.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <string>
#include <vector>

#include "shell/page_bridge.h"

namespace quorvel {

struct DesktopDrops {
  DesktopDrops(GtkWindow* window, WebKitWebView* webView, PageBridge& bridge);
  ~DesktopDrops();
  DesktopDrops(const DesktopDrops&) = delete;
  DesktopDrops& operator=(const DesktopDrops&) = delete;

  // Files and folders (their audio files, recursively); absolute paths.
  void drop(const std::vector<std::string>& paths);

 private:
  bool answerFileChooser(WebKitFileChooserRequest* request);

  WebKitWebView* webView_;
  PageBridge& bridge_;
  unsigned nextToken_ = 1;
  std::map<unsigned, std::vector<std::string>> offered_;
  std::vector<std::string> chosen_;
  guint chosenTimeout_ = 0;

 public:
  // Tells a drop read later whether these are still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvel
