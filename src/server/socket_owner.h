#pragma once
// Which user a loopback client is: the address 127.0.0.1 reaches every
// account on the machine, so the server asks the kernel who owns the
// client's end of each connection.

#include <sys/types.h>

#include <optional>

namespace quorvel {

// The user id owning the socket at the other end of this accepted loopback
// connection: from the kernel's socket diagnostics over netlink, else from
// the socket tables under /proc/net. Absent when neither knows it (the
// client is gone, or the connection is not a local TCP one).
std::optional<uid_t> clientOwner(int connection);

}  // namespace quorvel
