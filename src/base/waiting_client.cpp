/*
 * Keeps one borrowed client pointer per thread, null until that thread sets it.
 */
#include "base/waiting_client.h"

namespace quorvel {
namespace {

thread_local WaitingClient* current = nullptr;

}  // namespace

void setWaitingClient(WaitingClient* client) { current = client; }

WaitingClient* waitingClient() { return current; }

}  // namespace quorvel
