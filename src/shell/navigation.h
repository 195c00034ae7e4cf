#pragma once
// Keeps the web view on the player's own pages: a navigation to any other
// address (a dropped file's file: address, another host or port) is refused,
// and web links the user opens in the pages go to the user's browser.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace quorvel {

// `origin` is "http://127.0.0.1:PORT"; links leave for the browser from
// `window`, started with `sessionBus` as its session bus address (the
// player's own environment names none; empty: none to give).
// The handler's id, to disconnect it when the origin changes.
gulong keepOnOrigin(WebKitWebView* webView, GtkWindow* window, const std::string& origin,
                    const std::string& sessionBus);

// Files the pages save (an exported playlist) go to the download folder.
// Once per web view.
void saveDownloads(WebKitWebView* webView);

// True when `address` is a page of `origin` (same scheme, host and port).
bool sameOrigin(const std::string& address, const std::string& origin);

}  // namespace quorvel
