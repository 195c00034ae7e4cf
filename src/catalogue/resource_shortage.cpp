/*
 * Tells passing shortages from other errno values and keeps one process-wide count of them that is
 * never reset.
 */
#include "catalogue/resource_shortage.h"

#include <atomic>
#include <cerrno>

namespace quorvel {
namespace {

std::atomic<std::uint64_t> shortages{0};

}  // namespace

bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM ||
         error == ENOBUFS;
}

// Relaxed order is enough: the count guards no other data, and fetch_add loses no increment
// between threads.
void noteResourceShortage() { shortages.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t resourceShortagesSoFar() { return shortages.load(std::memory_order_relaxed); }

}  // namespace quorvel
