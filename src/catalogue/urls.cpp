/*
 * Builds the addresses handed out for library files and stored drops, each a route followed by a
 * single query parameter.
 */
#include "catalogue/urls.h"

#include "names/path_text.h"

namespace quorvel::urls {
namespace {

// Adds the value exactly as given, so a caller must encode it first.
std::string withQuery(std::string_view route, std::string_view key, std::string_view value) {
  std::string url(route);
  url += '?';
  url += key;
  url += '=';
  url += value;
  return url;
}

}  // namespace

std::string media(std::string_view relativePath) {
  // An "&" or "#" in a file name would otherwise end the parameter early.
  return withQuery(kMedia, "path", encodeURIComponent(relativePath));
}

std::string quality(std::string_view relativePath) {
  return withQuery(kQuality, "path", encodeURIComponent(relativePath));
}

std::string cover(std::string_view relativePath) {
  return withQuery(kCover, "path", encodeURIComponent(relativePath));
}

std::string dropMedia(std::string_view dropId) { return withQuery(kDropMedia, "id", dropId); }

std::string dropCover(std::string_view dropId) { return withQuery(kDropCover, "id", dropId); }

}  // namespace quorvel::urls
