#pragma once
// The one writer: every answer reaches the wire through sendResponse.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/limits.h"
#include "http/connection_activity.h"
#include "http/response.h"

namespace quorvel {

// The largest piece a file is copied in when the kernel cannot copy it.
inline constexpr std::size_t kStreamPieceSize = 65536;

// The head, then the body unless the method is exactly "HEAD" (the head
// still announces the body's length). A body in memory leaves in one call
// with the head; a file range is sent by the kernel where it can, in
// full-sized segments. A peer that goes away or takes no byte for
// `stallLimit` ends the answer where it stood: there is no one left to tell.
// The connection's `activity` (null: none kept) is marked as sending, with
// each write that moved bytes, and as abandoned when the peer stalled.
void sendResponse(int fd, const Response& response, std::string_view method,
                  std::chrono::milliseconds stallLimit = Limits{}.sendStall,
                  ConnectionActivity* activity = nullptr);

}  // namespace quorvel
