/*
 * Turns a path and an optional Range header into a response whose body is read from an already
 * opened file. fileResponse opens the file first, takes the size from that descriptor, settles the
 * first and last byte, and then hands the same descriptor to the body. Headers, length and bytes
 * therefore all refer to one file, even if the path is replaced meanwhile.
 */
#include "http/file_serving.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "http/response.h"
#include "names/audio_types.h"
#include "names/path_text.h"

namespace quorvel {
namespace {

constexpr const char* kOctetStream = "application/octet-stream";

// Absent for empty text, for trailing characters and for a number too large for 64 bits, so the
// caller's value_or decides in all these cases.
std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

const std::map<std::string, std::string>& staticContentTypes() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
    };
    // emplace keeps an existing entry, so an extension already listed above retains its type.
    for (const AudioType& type : audioTypes()) types.emplace(type.extension, type.contentType);
    return types;
  }();
  return table;
}

std::string contentTypeFor(std::string_view path) {
  const std::string extension = extensionOf(path);
  // Fewer than two characters means no extension or a lone dot; beyond that, substr(1) drops the
  // dot to match the table's keys.
  if (extension.size() < 2) return kOctetStream;
  const auto found = staticContentTypes().find(extension.substr(1));
  return found == staticContentTypes().end() ? kOctetStream : found->second;
}

// Takes a single range: a list such as "bytes=0-1,5-6" does not match, and fileResponse then
// answers with the whole file.
Pattern rangePattern() {
  static const Pattern pattern = compilePattern("^bytes=(\\d*)-(\\d*)$");
  return pattern;
}

std::optional<OpenedFile> openRegularFile(const std::string& path, Links links) {
  // O_NONBLOCK: a FIFO put in a file's place cannot hold the worker in open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refused ? O_NOFOLLOW : 0);
  OpenedFile opened{Descriptor(open(path.c_str(), flags)), 0};
  if (!opened.file.valid()) return std::nullopt;
  struct stat entry {};
  // Asks the descriptor, not the path, so the type and size belong to the file that was really
  // opened.
  if (fstat(opened.file.fd, &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  opened.size = entry.st_size;
  return opened;
}

std::optional<Response> fileResponse(const std::string& path,
                                     const std::optional<std::string>& range,
                                     const HeaderList& extraHeaders) {
  // Opened before anything is answered, so a file that cannot be read (gone
  // since it was listed, no permission, no descriptor left) gets no head
  // promising bytes that never follow; the size is the opened file's own.
  // A link as the last component is not served.
  std::optional<OpenedFile> opened = openRegularFile(path, Links::refused);
  if (!opened) return std::nullopt;
  const std::int64_t size = opened->size;
  const std::string contentType = contentTypeFor(path);

  Response response{
      200,
      {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}},
      {}};
  std::int64_t first = 0;
  // Both ends are inclusive. An empty file gives last = -1, which makes the length below 0.
  std::int64_t last = size - 1;

  if (range && matches(rangePattern(), *range)) {
    const Groups groups = captureGroups(rangePattern(), *range);
    first = decimal(group(groups, 0)).value_or(0);
    // An end past the file is cut to its last byte: for 1000 bytes, "bytes=200-5000" gives 200 to
    // 999, sent as "bytes 200-999/1000" with a length of 800.
    last = std::min(decimal(group(groups, 1)).value_or(size - 1), size - 1);
    // Refuses a reversed range and one that starts at or past the end: for 1000 bytes,
    // "bytes=1000-" gives first 1000 and last 999. A range on an empty file always ends here, as
    // last is -1.
    if (last < first || first >= size) {
      Response refusal{416, {{"Content-Type", contentType}}, {}};
      refusal.headers.insert(refusal.headers.end(), extraHeaders.begin(), extraHeaders.end());
      return refusal;
    }
    response.headers.emplace_back(
        "Content-Range",
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    response.status = 206;
  }
  // Appended after the standard fields, and to the 416 above as well, so a caller's headers appear
  // on every answer.
  response.headers.insert(response.headers.end(), extraHeaders.begin(), extraHeaders.end());
  const std::int64_t length = std::max<std::int64_t>(last - first + 1, 0);
  // The descriptor moves into the body here, so opened->file must not be used afterwards.
  response.body = fileRange(std::move(opened->file), first, length);
  return response;
}

}  // namespace quorvel
