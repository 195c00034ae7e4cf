#pragma once
// Which user a loopback client is: the address 127.0.0.1 reaches every
// account on the machine, so the server asks the kernel who owns the
// client's end of each connection.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/descriptor.h"

namespace quorvel {

// The lookups of one server. The netlink socket they share is opened by the
// first and kept: a check that needed a descriptor of its own would refuse
// every client while the process has none to spare, just when the server is
// recovering from running out of them. One lookup at a time; each answer is
// matched to its question by sequence number, so one left unread by a failed
// lookup is skipped, never taken for the next.
class SocketOwners {
 public:
  // The user id owning the socket at the other end of this accepted loopback
  // connection: from the kernel's socket diagnostics over netlink, else from
  // the socket tables under /proc/net. Absent when neither knows it (the
  // client is gone, or the connection is not a local TCP one).
  std::optional<uid_t> ownerOf(int connection);

  struct Ends;  // both ends of a connection, as the server sees them

 private:
  std::optional<uid_t> askSockDiag(const Ends& ends, int family);
  bool openLink();

  std::mutex lock_;
  Descriptor link_;
  std::uint32_t sequence_ = 0;
};

}  // namespace quorvel
