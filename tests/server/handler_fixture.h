#pragma once
// Calling one handler directly with the folders a test gives it: the answer
// is the value it returns, no socket involved.

#include <unistd.h>

#include "catalogue/probe.h"
#include "http/response.h"
#include "server/handlers/handlers.h"
#include "support/test_support.h"

namespace quorvel::test {

// The body's bytes, read from its file when it is a file range.
inline std::string bodyOf(const Response& response) {
  const auto* range = std::get_if<FileRange>(&response.body);
  if (range == nullptr) return std::string(response.bodyBytes());
  std::string bytes(static_cast<std::size_t>(range->length), '\0');
  const ssize_t n = pread(range->file->fd, bytes.data(), bytes.size(), range->start);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

inline Response answerOf(Handler handler, const DedezUdirero& request, const Paths& paths) {
  const MediaTools tools = mediaToolsOnPath();
  TrackListStore trackList(paths, tools);
  const TagProber prober;
  const Limits limits;
  WorkerPool pool(4, limits.poolIdle);
  RouteContext context{paths, trackList, prober, limits, tools, pool};
  return handler(request, context);
}

// The answer as the writer would put it on the wire for a GET, parsed.
inline HttpResponse callHandler(Handler handler, const DedezUdirero& request, const Paths& paths) {
  const Response response = answerOf(handler, request, paths);
  return parseResponse(headText(response) + (request.method == "HEAD" ? "" : bodyOf(response)));
}

}  // namespace quorvel::test
