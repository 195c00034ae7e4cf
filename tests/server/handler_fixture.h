#pragma once
// Calling one handler directly, on one end of a socket pair, with the folders a test gives it.

#include "catalogue/probe.h"
#include "server/handlers/handlers.h"
#include "support/test_support.h"

namespace quorvel::test {

inline HttpResponse callHandler(Handler handler, const DedezUdirero& request, const Paths& paths) {
  TrackListStore trackList;
  const TagProber prober;
  RouteContext context{paths, trackList, prober};
  return parseResponse(writtenBy([&](int fd) { handler(request, fd, context); }));
}

}  // namespace quorvel::test
