#include "shell/page_bridge.h"

#include <malloc.h>

#include "base/log.h"
#include "shell/log_domain.h"
#include "shell/run_once_after.h"

namespace quorvel {
namespace {

constexpr const char* kHandlerName = "quorvel";
// Changes come in bursts (a position every couple of seconds, a queue and
// its position together): written at most this often.
constexpr guint kWriteDelayMs = 1000;
// A message carries one remembered value at most, the largest a list of
// tracks kept apart may be; anything far larger is not the pages'.
constexpr std::size_t kLargestState = kLargestPagesList;
constexpr std::size_t kLargeMessage = 1u << 20;

// JSON is also a JavaScript expression; non-ASCII is escaped so that no
// character can end the script, and text that is not UTF-8 is replaced.
std::string asScript(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

PageBridge::PageBridge(WebKitWebView* webView, std::string origin, std::string statePath)
    : webView_(webView),
      content_(webkit_web_view_get_user_content_manager(webView)),
      origin_(std::move(origin)),
      store_(std::move(statePath)) {
  webkit_user_content_manager_register_script_message_handler(content_, kHandlerName, nullptr);
  g_signal_connect(content_, "script-message-received::quorvel",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                     g_autofree char* json = jsc_value_to_json(value, 0);
                     if (json != nullptr) static_cast<PageBridge*>(data)->received(json);
                   }),
                   this);
  // A new page load starts without the pages' handler: messages wait for it
  // to say it is ready, and it gets the state as it is now.
  g_signal_connect(webView_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<PageBridge*>(data);
                     if (event != WEBKIT_LOAD_STARTED) return;
                     self->ready_ = false;
                     self->injectState();
                   }),
                   this);
  // Nor do pages whose process ended take any until they are loaded again.
  g_signal_connect(
      webView_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<PageBridge*>(data)->ready_ = false;
      }),
      this);
  on("ready", [this](const nlohmann::json&) {
    ready_ = true;
    std::vector<nlohmann::json> waiting;
    waiting.swap(waiting_);
    for (const auto& message : waiting) deliver(message);
  });
  on("state", [this](const nlohmann::json& message) { rememberState(message); });
  injectState();
}

PageBridge::~PageBridge() {
  flushState();
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(webView_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName, nullptr);
}

void PageBridge::on(const std::string& type, Handler handler) {
  handlers_[type] = std::move(handler);
}

void PageBridge::send(const nlohmann::json& message) {
  if (ready_) {
    deliver(message);
  } else {
    waiting_.push_back(message);
  }
}

void PageBridge::deliver(const nlohmann::json& message) {
  const std::string script =
      "window.quorvelHost && window.quorvelHost.receive(" + asScript(message) + ");";
  webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void PageBridge::received(const std::string& json) {
  // Only the player's own pages are ever shown, but a message is still
  // outside input: anything not a typed object is dropped.
  if (json.size() > kLargestState) return;
  nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return;
  auto handler = handlers_.find(message["type"].get<std::string>());
  if (handler != handlers_.end()) handler->second(message);
  // A queue of a whole library comes as megabytes of text and a tree of it,
  // both let go by now: given back to the system rather than kept as free heap.
  if (json.size() >= kLargeMessage) {
    message = nullptr;
    malloc_trim(0);
  }
}

void PageBridge::rememberState(const nlohmann::json& message) {
  auto key = message.find("key");
  if (key == message.end() || !key->is_string()) return;
  auto value = message.find("value");
  store_.set(key->get<std::string>(), value == message.end() ? nlohmann::json() : *value);
  if (writeTimer_ != 0) return;
  writeTimer_ = runOnceAfter(kWriteDelayMs, [this] {
    writeTimer_ = 0;
    flushState();
  });
}

void PageBridge::flushState() {
  if (writeTimer_ != 0) {
    g_source_remove(writeTimer_);
    writeTimer_ = 0;
  }
  if (!store_.changed()) return;
  const Result<void> written = store_.write();
  if (written) {
    notKeptSaid_ = false;
    return;
  }
  // Said once while it lasts, not on every change.
  if (notKeptSaid_) return;
  notKeptSaid_ = true;
  log::warn(kLaunchLog, "what the player remembers could not be kept in " + store_.path() + ": " +
                            written.failure().text());
  send({{"type", "state-not-kept"},
        {"folder", folderOf(store_.path())},
        {"reason", written.failure().reason()}});
}

void PageBridge::setOrigin(std::string origin) {
  origin_ = std::move(origin);
  injectState();
}

void PageBridge::setHostSettings(nlohmann::json settings) {
  hostSettings_ = std::move(settings);
  injectState();
  send({{"type", "settings"}, {"settings", hostSettings_}});
}

void PageBridge::injectState() {
  // Run before the pages' own scripts, so they read it before their first
  // paint; given only to pages of the player's origin (the engine's allow
  // list cannot name a port, so the script checks it too).
  const std::string source = "if (location.origin === " + asScript(origin_) +
                             ") window.quorvelHost = { state: " + store_.text() +
                             ", settings: " + asScript(hostSettings_) + " };";
  const std::string allowed = "http://127.0.0.1/*";
  const char* allowList[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_remove_all_scripts(content_);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

}  // namespace quorvel
