#pragma once
// A function run once on the main loop after a delay.

#include <glib.h>

#include <functional>
#include <utility>

namespace quorvel {

// Runs `action` once, `milliseconds` from now, on the main loop. The result
// is the source's id, for g_source_remove; the action goes with the source.
inline guint runOnceAfter(guint milliseconds, std::function<void()> action) {
  using Action = std::function<void()>;
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      +[](gpointer data) -> gboolean {
        (*static_cast<Action*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Action(std::move(action)), +[](gpointer data) { delete static_cast<Action*>(data); });
}

}  // namespace quorvel
