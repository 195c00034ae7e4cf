/*
 * Builds a failure's wording on demand from the stored errno, so later calls cannot change it.
 */
#include "base/failure.h"

#include <system_error>

namespace quorvel {

std::string Failure::reason() const { return std::generic_category().message(error); }

std::string Failure::text() const {
  std::string said(step);
  if (!path.empty()) said.append(" ").append(path);
  return said + ": " + reason();
}

}  // namespace quorvel
