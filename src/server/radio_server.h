#pragma once
// The private HTTP/1.1 server on 127.0.0.1.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue/probe.h"
#include "http/request.h"

namespace quorvel {

struct CachedTrackList;  // the stored track-list payload (routes.cpp)

class RadioServer : public std::enable_shared_from_this<RadioServer> {
 public:
  // Binds and listens on 127.0.0.1 at preferredPort, then at a system-chosen
  // port; null when neither works. Creates dropDirectory.
  static std::shared_ptr<RadioServer> create(std::uint16_t preferredPort,
                                             std::string distDirectory,
                                             std::string dropDirectory);
  ~RadioServer();
  RadioServer(const RadioServer&) = delete;
  RadioServer& operator=(const RadioServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& distDirectory() const { return distDirectory_; }
  const std::string& dropDirectory() const { return dropDirectory_; }

  // Ignores SIGPIPE and SIGXFSZ and starts the accept loop in the background.
  void start();

  void route(const DedezUdirero& request, int fd);
  std::optional<std::string> builtFilePath(const std::string& path) const;

  // How the catalogue scan reads tags (probeTags unless a test says otherwise).
  void setTagProber(TagProber prober);

 private:
  RadioServer(std::uint16_t port, int listenFD, std::string distDirectory,
              std::string dropDirectory);
  void acceptLoop();
  void serveConnection(int fd);
  bool refusedOrigin(const DedezUdirero& request) const;
  void serveTracks(const DedezUdirero& request, int fd);
  void serveMedia(const DedezUdirero& request, int fd);
  void serveQuality(const DedezUdirero& request, int fd);
  void serveDropMedia(const DedezUdirero& request, int fd);
  void serveDropCover(const DedezUdirero& request, int fd);
  void serveBuiltPage(const DedezUdirero& request, int fd);

  const std::uint16_t port_;
  const int listenFD_;
  const std::string distDirectory_;
  const std::string dropDirectory_;
  std::shared_ptr<const CachedTrackList> catalogue_;
  std::atomic<int> accepting_{0};  // threads waiting in accept
  std::mutex catalogueLock_;
  TagProber tagProber_;
};

}  // namespace quorvel
