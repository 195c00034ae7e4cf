#include "server/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "base/descriptor.h"

namespace quorvel {

// Both ends of the connection as the server sees them.
struct SocketOwners::Ends {
  sockaddr_in client{};
  sockaddr_in server{};
};

namespace {

using Ends = SocketOwners::Ends;

std::optional<Ends> endsOf(int connection) {
  Ends ends;
  socklen_t length = sizeof ends.client;
  if (getpeername(connection, reinterpret_cast<sockaddr*>(&ends.client), &length) != 0 ||
      ends.client.sin_family != AF_INET) {
    return std::nullopt;
  }
  length = sizeof ends.server;
  if (getsockname(connection, reinterpret_cast<sockaddr*>(&ends.server), &length) != 0) {
    return std::nullopt;
  }
  return ends;
}

// The kernel writes each address as the hex of its bytes in memory, the port
// as the hex of its value: "0100007F:A2C4" for 127.0.0.1:41668.
std::string tableAddress(const sockaddr_in& address, bool mapped) {
  char text[64];
  const unsigned int bytes = address.sin_addr.s_addr;
  if (mapped) {
    std::snprintf(text, sizeof text, "0000000000000000FFFF0000%08X:%04X", bytes,
                  ntohs(address.sin_port));
  } else {
    std::snprintf(text, sizeof text, "%08X:%04X", bytes, ntohs(address.sin_port));
  }
  return text;
}

// The line of /proc/net/tcp (or tcp6) whose local end is the client and
// remote end the server: its eighth field after the two addresses is the uid.
std::optional<uid_t> readSocketTable(const Ends& ends, bool six) {
  std::ifstream table(six ? "/proc/net/tcp6" : "/proc/net/tcp");
  const std::string local = tableAddress(ends.client, six);
  const std::string remote = tableAddress(ends.server, six);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits;
    uid_t uid = 0;
    if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (from == local && to == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

bool SocketOwners::openLink() {
  if (link_.valid()) return true;
  link_.reset(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!link_.valid()) return false;
  const timeval patience{1, 0};  // the kernel answers at once; never hang a worker on it
  setsockopt(link_.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return true;
}

// One exact lookup (no dump) of the client's socket: its source is the
// client's address, its destination ours. A client that made an IPv6 socket
// and reached us at a v4-mapped address is found in the IPv6 family.
std::optional<uid_t> SocketOwners::askSockDiag(const Ends& ends, int family) {
  const std::lock_guard guard(lock_);
  if (!openLink()) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = ++sequence_;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_sport = ends.client.sin_port;
  message.request.id.idiag_dport = ends.server.sin_port;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (family == AF_INET) {
    message.request.id.idiag_src[0] = ends.client.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = ends.server.sin_addr.s_addr;
  } else {
    // ::ffff:a.b.c.d
    message.request.id.idiag_src[2] = htonl(0xffff);
    message.request.id.idiag_src[3] = ends.client.sin_addr.s_addr;
    message.request.id.idiag_dst[2] = htonl(0xffff);
    message.request.id.idiag_dst[3] = ends.server.sin_addr.s_addr;
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(link_.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    link_.reset();  // opened again by the next lookup
    return std::nullopt;
  }
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    const ssize_t received = recv(link_.fd, answer, sizeof answer, 0);
    if (received <= 0) {
      if (received < 0 && errno == EINTR) continue;
      link_.reset();
      return std::nullopt;
    }
    auto left = static_cast<int>(received);
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    if (!NLMSG_OK(header, left)) return std::nullopt;
    if (header->nlmsg_seq != message.header.nlmsg_seq) continue;  // a late answer to an earlier lookup
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return std::nullopt;  // an error (not found) or an answer we do not read
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return static_cast<uid_t>(found->idiag_uid);
  }
}

std::optional<uid_t> SocketOwners::ownerOf(int connection) {
  const std::optional<Ends> ends = endsOf(connection);
  if (!ends) return std::nullopt;
  for (const int family : {AF_INET, AF_INET6}) {
    if (const auto owner = askSockDiag(*ends, family)) return owner;
  }
  for (const bool six : {false, true}) {
    if (const auto owner = readSocketTable(*ends, six)) return owner;
  }
  return std::nullopt;
}

}  // namespace quorvel
