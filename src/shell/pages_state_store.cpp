#include "shell/pages_state_store.h"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <optional>

#include "shell/page_state.h"
#include "shell/state_files.h"

namespace quorvel {
namespace {

using nlohmann::json;

// The values that grow with the library, each kept in a file of its own.
constexpr std::array<const char*, 3> kListsApart = {"queue", "playlists", "dropped"};

bool keptApart(const std::string& key) {
  for (const char* apart : kListsApart) {
    if (key == apart) return true;
  }
  return false;
}

// Text that is not UTF-8 is replaced, so the dump cannot fail.
std::string fileText(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string asciiText(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// gzip at zlib's fastest level: a list of tracks is repetitive enough that
// it packs to about a tenth in a few milliseconds.
std::optional<std::string> gzipped(const std::string& plain) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return packed;
}

// The unpacked bytes; absent when they are no whole gzip stream or unpack
// past `kLargestPagesList`.
std::optional<std::string> gunzipped(const std::string& packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string plain;
  std::array<char, 1 << 16> chunk{};
  int result = Z_OK;
  while (result == Z_OK && plain.size() <= kLargestPagesList) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    result = inflate(&stream, Z_NO_FLUSH);
    plain.append(chunk.data(), chunk.size() - stream.avail_out);
  }
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole || plain.size() > kLargestPagesList) return std::nullopt;
  return plain;
}

// A file that cannot be read as the state is set aside, before anything is
// written over it, in favour of a fresh start.
json readPages(const std::string& path) {
  const auto bytes = readStateFile(path);
  if (!bytes) return json::object();
  json state = json::parse(*bytes, nullptr, false);
  if (!state.is_object()) {
    setAsideDamaged(path, state.is_discarded() ? "it is not JSON" : "it is not a JSON object");
    return json::object();
  }
  return checkedPagesState(std::move(state), path);
}

// The list kept in `path` under `key`, checked as that field of the state.
std::optional<json> readList(const std::string& path, const std::string& key) {
  const auto bytes = readStateFile(path);
  if (!bytes) return std::nullopt;
  const auto plain = gunzipped(*bytes);
  if (!plain) {
    setAsideDamaged(path, "it is not gzip-compressed or unpacks past " +
                              std::to_string(kLargestPagesList) + " bytes");
    return std::nullopt;
  }
  json value = json::parse(*plain, nullptr, false);
  if (value.is_discarded()) {
    setAsideDamaged(path, "it is not JSON");
    return std::nullopt;
  }
  json checked = checkedPagesState(json{{key, std::move(value)}}, path);
  auto kept = checked.find(key);
  if (kept == checked.end()) return std::nullopt;
  return std::move(*kept);
}

Result<void> removed(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Failure::now("removing", path);
}

}  // namespace

PagesStateStore::PagesStateStore(std::string path)
    : path_(std::move(path)), small_(readPages(path_)) {
  for (const char* key : kListsApart) {
    // Still in pages.json: moved out, and pages.json rewritten without it,
    // at the first write.
    if (auto kept = small_.find(key); kept != small_.end()) {
      lists_[key] = asciiText(*kept);
      small_.erase(kept);
      dirty_.insert(key);
      dirty_.insert("");
    }
    // A list's own file is newer than any copy left in pages.json.
    if (auto list = readList(fileOf(key), key)) lists_[key] = asciiText(*list);
  }
}

std::string PagesStateStore::text() const {
  std::string whole = asciiText(small_);
  for (const auto& [key, list] : lists_) {
    whole.pop_back();  // the closing brace
    if (whole.size() > 1) whole += ',';
    whole += asciiText(json(key)) + ':' + list + '}';
  }
  return whole;
}

std::string PagesStateStore::fileOf(const std::string& key) const {
  if (!keptApart(key)) return "";
  const std::string suffix = ".json";
  const bool named = path_.size() > suffix.size() &&
                     path_.compare(path_.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string stem = named ? path_.substr(0, path_.size() - suffix.size()) : path_;
  return stem + "." + key + ".json.gz";
}

void PagesStateStore::set(const std::string& key, const json& value) {
  if (keptApart(key)) {
    if (value.is_null()) {
      lists_.erase(key);
    } else {
      lists_[key] = asciiText(value);
    }
    dirty_.insert(key);
    return;
  }
  if (value.is_null()) {
    small_.erase(key);
  } else {
    small_[key] = value;
  }
  dirty_.insert("");
}

Result<void> PagesStateStore::write() {
  // The lists first: pages.json, written last, never lacks a list whose own
  // file is not there yet.
  for (const char* key : kListsApart) {
    if (dirty_.count(key) == 0) continue;
    const auto list = lists_.find(key);
    Result<void> written;
    if (list == lists_.end()) {
      written = removed(fileOf(key));
    } else if (const auto packed = gzipped(list->second)) {
      written = writeFileAtomically(fileOf(key), *packed);
    } else {
      written = Failure{"compressing", fileOf(key), ENOMEM};
    }
    if (!written) return written;
    dirty_.erase(key);
  }
  if (dirty_.count("") == 0) return {};
  if (Result<void> written = writeFileAtomically(path_, fileText(small_)); !written) return written;
  dirty_.erase("");
  return {};
}

}  // namespace quorvel
