/*
 * Lets reading and sending code find its thread's connection without a parameter.
 */
#include "http/connection_activity.h"

namespace quorvel {
namespace {

// Not owned: must be reset before the activity is destroyed.
thread_local ConnectionActivity* watched = nullptr;

}  // namespace

void watchConnection(ConnectionActivity* activity) { watched = activity; }

ConnectionActivity* watchedConnection() { return watched; }

}  // namespace quorvel
