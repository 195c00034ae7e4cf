#pragma once
// The link between the host and the player pages in the web view: the pages
// post JSON messages to the "quorvel" script message handler, and the host
// calls window.quorvelHost.receive(message) in them. Messages to the pages
// wait until the pages say they are ready. The pages' remembered state is
// kept here too: read back into each page load before its first script runs,
// written (PagesStateStore) a moment after the pages change it.

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/pages_state_store.h"

namespace quorvel {

struct PageBridge {
  using Handler = std::function<void(const nlohmann::json&)>;

  // `origin` is "http://127.0.0.1:PORT": only pages from there get the state.
  PageBridge(WebKitWebView* webView, std::string origin, std::string statePath);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The handler of the messages whose "type" is `type`.
  void on(const std::string& type, Handler handler);
  void send(const nlohmann::json& message);
  // Whether the pages take messages now (rather than keeping them waiting).
  bool ready() const { return ready_; }
  // Writes the remembered state now if a change is waiting.
  void flushState();
  // The pages' origin, from the next page load on (the server moved).
  void setOrigin(std::string origin);
  // What the host keeps for itself and shows in the pages' settings
  // (window.quorvelHost.settings): given to each page load, and sent now.
  void setHostSettings(nlohmann::json settings);

 private:
  void received(const std::string& json);
  void rememberState(const nlohmann::json& message);
  void injectState();
  void deliver(const nlohmann::json& message);

  WebKitWebView* webView_;
  WebKitUserContentManager* content_;
  std::string origin_;
  PagesStateStore store_;
  nlohmann::json hostSettings_ = nlohmann::json::object();
  guint writeTimer_ = 0;
  bool notKeptSaid_ = false;
  bool ready_ = false;
  std::vector<nlohmann::json> waiting_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace quorvel
