#pragma once

#include <webkit/webkit.h>

namespace quorvel {

// The window's drawing and memory settings, chosen for a music player: a page
// of lists and a player bar that needs neither GPU compositing nor a web
// cache, on machines that often draw in software (virtual machines, remote
// desktops), where GL costs far more memory and CPU than it saves.
//
// Before GTK starts and before any thread: GTK draws the window with cairo
// unless the user chose a renderer (GSK_RENDERER), and the host and the web
// engine's processes keep two malloc arenas (unless MALLOC_ARENA_MAX is set).
void chooseLightProcessSettings();

// The web context of the player's view, made once: the smallest cache model,
// and memory-pressure limits under which the engine's processes release
// their caches early.
WebKitWebContext* lightWebContext();

// The view's settings: no hardware-accelerated compositing.
void applyLightViewSettings(WebKitSettings* settings);

}  // namespace quorvel
