#pragma once
// The private HTTP/1.1 server on 127.0.0.1: listener, connection intake and route table.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/descriptor.h"
#include "base/limits.h"
#include "catalogue/probe.h"
#include "http/request.h"
#include "http/response.h"
#include "server/connection_intake.h"
#include "server/connection_table.h"
#include "server/handlers/handlers.h"
#include "server/paths.h"
#include "server/socket_owner.h"
#include "server/worker_pool.h"

namespace quorvel {

// How the catalogue scan reads tags and how a file's duration is read; each
// left empty is probeTags or probeDuration with the server's tools, stopped
// at its tool bound (the launch leaves both so; a test gives its own).
struct Probers {
  TagProber tags;
  DurationProber durations;
};

class RadioServer : public std::enable_shared_from_this<RadioServer> {
 public:
  // Binds and listens on 127.0.0.1 at preferredPort, then at a system-chosen
  // port; null when neither works. Creates the drop folder. The server keeps
  // to `limits` in everything it does and runs only the `tools` given.
  [[nodiscard]] static std::shared_ptr<RadioServer> create(std::uint16_t preferredPort, Paths paths,
                                                           MediaTools tools, Limits limits = {},
                                                           Probers probers = {});
  ~RadioServer();
  RadioServer(const RadioServer&) = delete;
  RadioServer& operator=(const RadioServer&) = delete;

  std::uint16_t port() const { return port_; }
  const Paths& paths() const { return paths_; }
  const Limits& limits() const { return limits_; }
  const MediaTools& tools() const { return tools_; }

  // Ignores SIGPIPE and SIGXFSZ and starts the connection intake in the background.
  void start();
  // Ends the connection intake and returns once it has ended; the connections
  // whose heads were in are answered to the end, the others closed.
  void stop();

  // The answer to the request. A route that takes its body as it arrives
  // reads it from `unreadBody` when the body is still on the wire; its waits
  // are given up once `client` (null: none) has left.
  [[nodiscard]] Response route(const DedezUdirero& request, BodyReader* unreadBody = nullptr,
                               WaitingClient* client = nullptr);

 private:
  RadioServer(std::uint16_t port, Descriptor listener, Paths paths, MediaTools tools, Limits limits,
              Probers probers);
  // Answers a connection whose head is in and closes it.
  void serveConnection(ConnectionActivity& connection, DedezUdirero& request);
  bool refusedOrigin(const DedezUdirero& request) const;
  // The answer to a request whose body cannot be framed; absent for the others.
  std::optional<Response> answerFromHead(const DedezUdirero& request) const;
  bool fromDesktopUser(int fd);

  const std::uint16_t port_;
  const Descriptor listener_;
  const Paths paths_;
  const Limits limits_;
  const MediaTools tools_;
  TrackListStore trackList_;
  ConnectionTable connections_;
  WorkerPool pool_;
  ConnectionIntake intake_;
  const TagProber tagProber_;
  SocketOwners socketOwners_;
  std::mutex refusedUsersLock_;
  std::set<uid_t> refusedUsers_;  // other users already logged
  bool unknownOwnerLogged_ = false;
  mutable log::Throttle refusalLog_;  // refused drops, each reason once a second
};

}  // namespace quorvel
