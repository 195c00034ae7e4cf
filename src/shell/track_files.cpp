#include "shell/track_files.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "catalogue/urls.h"
#include "drops/drops.h"
#include "media/artwork.h"
#include "names/path_text.h"
#include "shell/log_domain.h"
#include "shell/state_files.h"

namespace quorvel {
namespace {

struct Address {
  std::string path;
  std::string query;
};

Address split(const std::string& address) {
  const auto mark = address.find('?');
  if (mark == std::string::npos) return {address, ""};
  return {address.substr(0, mark), address.substr(mark + 1)};
}

// One query parameter, percent-decoded.
std::optional<std::string> parameter(const std::string& query, std::string_view name) {
  // For "path=a%2Fb&x=1" the first pair spans 0 to 10 and the next starts at 11. After the last
  // pair start becomes size + 1, which ends the loop.
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair(query.data() + start, end - start);
    // The equals sign must follow the name at once, so "pathology=1" does not answer for "path".
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      const std::string encoded(pair.substr(name.size() + 1));
      g_autofree char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
      // A malformed escape or an encoded NUL ends the search, even if the same name comes again
      // later. A plus sign stays a plus.
      if (decoded == nullptr) return std::nullopt;
      return std::string(decoded);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> libraryFile(const Paths& paths, const std::string& query) {
  const auto relative = parameter(query, "path");
  if (!relative || relative->empty()) return std::nullopt;
  return safeLocalPath(paths.musicFolder, *relative);
}

std::optional<std::string> droppedFile(const Paths& paths, const std::string& query) {
  return droppedFilePath(paths.dropFolder, parameter(query, "id"));
}

std::string keptName(const std::string& audioFile) {
  // Zeroed first, so that a failed stat still leaves defined values to hash.
  struct stat entry {};
  stat(audioFile.c_str(), &entry);
  // An edited or replaced track gets a new name here, so its older picture is no longer found.
  const std::string identity = audioFile + "\n" + std::to_string(entry.st_size) + "\n" +
                               std::to_string(entry.st_mtim.tv_sec) + "." +
                               std::to_string(entry.st_mtim.tv_nsec);
  g_autofree char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, identity.c_str(), -1);
  return digest;
}

const char* pictureExtension(const std::string& bytes) {
  if (bytes.rfind("\x89PNG", 0) == 0) return ".png";
  if (bytes.rfind("GIF8", 0) == 0) return ".gif";
  // In WebP the four bytes after RIFF hold a size, so the format's own mark sits at offset 8.
  if (bytes.size() > 12 && bytes.rfind("RIFF", 0) == 0 && bytes.compare(8, 4, "WEBP") == 0)
    return ".webp";
  // Unrecognised bytes count as JPEG. An extension added here must also join the list in
  // alreadyKeptPicture, or that picture would be extracted again each time.
  return ".jpg";
}

bool isFile(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

}  // namespace

std::optional<std::string> fileOfAddress(const Paths& paths, const std::string& address) {
  const Address parts = split(address);
  if (parts.path == urls::kMedia) return libraryFile(paths, parts.query);
  if (parts.path == urls::kDropMedia) return droppedFile(paths, parts.query);
  return std::nullopt;
}

std::optional<CoverSource> coverSourceOf(const Paths& paths, const std::string& address) {
  const Address parts = split(address);
  // A folder's own picture is handed out as a library file.
  if (parts.path == urls::kMedia) {
    if (auto file = libraryFile(paths, parts.query)) return CoverSource{*file, false};
    return std::nullopt;
  }
  std::optional<std::string> audio;
  if (parts.path == urls::kCover) audio = libraryFile(paths, parts.query);
  if (parts.path == urls::kDropCover) audio = droppedFile(paths, parts.query);
  if (!audio) return std::nullopt;
  return CoverSource{*audio, true};
}

std::optional<std::string> alreadyKeptPicture(const std::string& artFolder,
                                              const std::string& audioFile) {
  const std::string base = artFolder + "/" + keptName(audioFile);
  // The name does not tell the picture's format, so each possible extension is tried.
  for (const char* extension : {".jpg", ".png", ".gif", ".webp"}) {
    if (isFile(base + extension)) return base + extension;
  }
  return std::nullopt;
}

std::optional<std::string> keptEmbeddedPicture(const std::string& artFolder,
                                               const std::string& audioFile,
                                               const MediaTools& tools) {
  if (auto kept = alreadyKeptPicture(artFolder, audioFile)) return kept;
  const auto bytes = embeddedArtwork(audioFile, tools);
  if (!bytes || bytes->empty()) return std::nullopt;
  const std::string path = artFolder + "/" + keptName(audioFile) + pictureExtension(*bytes);
  if (const Result<void> kept = writeFileAtomically(path, *bytes); !kept) {
    log::warn(kPlaybackLog, "the cover of a track could not be kept: " + kept.failure().text());
    return std::nullopt;
  }
  return path;
}

std::string fileUrl(const std::string& path) {
  g_autofree char* url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // GLib gives null for a path that is not absolute, which becomes an empty string here.
  return url != nullptr ? url : "";
}

}  // namespace quorvel
