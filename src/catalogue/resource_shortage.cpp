/*
 * Matches an errno value against a fixed set of shortages.
 */
#include "catalogue/resource_shortage.h"

#include <cerrno>

namespace quorvel {

bool isResourceShortage(int error) {
  // ENOENT or 0 gives false.
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM ||
         error == ENOBUFS;
}

}  // namespace quorvel
