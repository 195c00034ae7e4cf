#include "names/path_text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "names/text.h"

namespace quorvel {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The text after `root` + "/", or absent when the path does not lie under it.
std::optional<std::string_view> underRoot(std::string_view root, std::string_view path) {
  // The file system's root ends in the separator itself.
  if (root == "/") {
    if (path.size() <= 1 || path.front() != '/') return std::nullopt;
    return path.substr(1);
  }
  if (path.size() <= root.size() || path[root.size()] != '/' || !startsWith(path, root))
    return std::nullopt;
  return path.substr(root.size() + 1);
}

std::string_view withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::optional<std::string> passwordHome(const char* user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int failed = user == nullptr
                         ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                         : getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
  if (failed != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

// "~" or "~user" at the very start; an unknown user leaves the text as it is.
std::string expandTilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  const std::size_t slash = path.find('/');
  const std::string_view user =
      path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  const std::optional<std::string> home = user.empty() ? std::optional<std::string>(homeFolder())
                                                       : passwordHome(std::string(user).c_str());
  if (!home || home->empty()) return std::string(path);
  return *home +
         std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
}

}  // namespace

// Above the top of an absolute path ".." has nothing to remove; in a
// relative one it is kept.
std::string resolveDots(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  for (const std::string_view component : pathComponents(path)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(component);
      }
      continue;
    }
    kept.push_back(component);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  return result;
}


std::optional<std::string> safeLocalPath(std::string_view root, std::string_view path) {
  // A NUL byte would cut the text short when the file is opened, so the path
  // opened would not be the one approved here.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // The joined text begins with the root, so a "~" in the request is never expanded.
  std::string standardized = resolveDots(appendPathComponent(root, path));
  if (!underRoot(root, standardized)) return std::nullopt;
  return standardized;
}

std::string relativeToRoot(std::string_view root, std::string_view path) {
  return std::string(underRoot(root, path).value_or(path));
}

std::string extensionOf(std::string_view path) {
  const std::string name = lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  // A name that only begins with a dot (".flac") has no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return "." + lowerCase(std::string_view(name).substr(dot + 1));
}

std::string encodeURIComponent(std::string_view text) {
  if (!isValidUtf8(text)) return std::string(text);
  static constexpr std::string_view kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!()*'";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    if (kept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string standardizePath(std::string_view path) {
  const std::string expanded = expandTilde(path);
  return resolveDots(expanded);
}

std::string appendPathComponent(std::string_view base, std::string_view component) {
  const bool rooted = !base.empty() && base.front() == '/';
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  std::string joined(base);
  if (!component.empty()) {
    if (!joined.empty() || rooted) joined += '/';
    joined += component;
  } else if (joined.empty() && rooted) {
    joined = "/";
  }
  return std::string(withoutTrailingSeparators(joined));
}

std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSeparators(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
  path = withoutTrailingSeparators(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(withoutTrailingSeparators(path.substr(0, slash)));
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  return passwordHome(nullptr).value_or(std::string());
}

}  // namespace quorvel
