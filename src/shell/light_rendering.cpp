#include "shell/light_rendering.h"

#include <malloc.h>

#include <cstdlib>

namespace quorvel {

namespace {

constexpr int kMallocArenas = 2;
// Each of the engine's processes watches its own size: above a third of the
// limit it releases what it can rebuild (caches, unused JS heap), above half
// it does so at once and more thoroughly. Idle, the web process is well
// below a third; the limit bounds what a long session may gather.
constexpr guint kMemoryLimitMb = 300;
constexpr double kConservativeThreshold = 0.33;
constexpr double kStrictThreshold = 0.5;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

WebKitMemoryPressureSettings* memoryPressureSettings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  return settings;
}

}  // namespace

void chooseLightProcessSettings() {
  // GTK's GL renderer keeps large GL buffers for one window of a web view
  // that paints itself; cairo draws the same window with a fraction of them.
  if (!isSet("GSK_RENDERER")) setenv("GSK_RENDERER", "cairo", 1);
  // Each thread that allocates otherwise gets an arena of its own, which
  // keeps what the scan's workers freed; the engine's processes take the
  // same setting from the environment.
  if (!isSet("MALLOC_ARENA_MAX")) {
    setenv("MALLOC_ARENA_MAX", "2", 1);
    mallopt(M_ARENA_MAX, kMallocArenas);
  }
}

WebKitWebContext* lightWebContext() {
  static WebKitWebContext* context = [] {
    WebKitMemoryPressureSettings* settings = memoryPressureSettings();
    // The network process's settings must be given before its session is made.
    webkit_network_session_set_memory_pressure_settings(settings);
    auto* made = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
    webkit_memory_pressure_settings_free(settings);
    // The pages come from the player's own server on this machine: nothing
    // is gained by keeping its answers in a memory or disk cache.
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return context;
}

void applyLightViewSettings(WebKitSettings* settings) {
  // Without compositing the engine paints the page into one image of the
  // window's size and updates only what changed, instead of keeping GL
  // layers and tiles for it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace quorvel
