#include "catalogue/folder_reading.h"

#include <vector>

#include "names/name_rules.h"
#include "names/names.h"
#include "names/pattern.h"
#include "names/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kLocalBroadcast = "Local broadcast";

// The folders of a relative path, from the top, and its file name.
struct PathPieces {
  std::vector<std::string_view> folders;
  std::string_view fileName;
};

// Empty components are dropped, so doubled or stray separators change nothing.
PathPieces splitPath(std::string_view id) {
  PathPieces pieces{pathComponents(id), {}};
  if (!pieces.folders.empty()) {
    pieces.fileName = pieces.folders.back();
    pieces.folders.pop_back();
  }
  return pieces;
}

// The folder that names the album: the one holding the file, passing over
// disc and format folders but never the first folder.
std::size_t albumFolderIndex(const std::vector<std::string_view>& folders) {
  std::size_t t = folders.size() - 1;
  while (t > 0 && setOrFormatFolder(folders[t])) --t;
  return t;
}

std::string_view actFolderOf(const std::vector<std::string_view>& folders, std::size_t t) {
  if (folders.size() == 0) return {};
  if (t >= 1) return folders[t - 1];
  if (folders.size() >= 2) return folders[folders.size() - 2];
  return {};
}

// For "X - 07 - title": the folder above the album level that names the act X.
std::optional<std::string_view> folderNamingAct(const std::vector<std::string_view>& folders,
                                                std::string_view act) {
  if (act.empty() || folders.size() < 2) return std::nullopt;
  const std::string key = sameActName(act);
  for (std::size_t i = 0; i + 1 < folders.size(); ++i) {
    if (sameActName(stripTrackNumber(folders[i])) == key) return folders[i];
  }
  return std::nullopt;
}

std::string_view valueOrEmpty(const std::optional<std::string>& value) {
  return value ? std::string_view(*value) : std::string_view();
}

}  // namespace

std::string firstNonEmpty(const std::vector<std::optional<std::string>>& values) {
  for (const auto& value : values) {
    if (value && !value->empty()) return *value;
  }
  return {};
}

FolderReading folderReading(std::string_view id) {
  const PathPieces pieces = splitPath(id);
  const std::vector<std::string_view>& folders = pieces.folders;
  const std::size_t m = folders.size();

  const std::string cleanName =
      stripTrackNumber(replaceEvery(Names::fileExtension(), pieces.fileName, ""));
  const Groups titleParts = captureGroups(Names::dashSplit(), cleanName);
  const std::optional<std::string> titleBefore = group(titleParts, 0);
  const std::optional<std::string> titleAfter = group(titleParts, 1);

  const std::size_t t = m == 0 ? 0 : albumFolderIndex(folders);
  const std::string_view albumFolder = m == 0 ? kLocalBroadcast : folders[t];
  const std::string_view actFolder = actFolderOf(folders, t);

  const std::optional<std::string> bracketYear =
      group(captureGroups(Names::parenthesisedYear(), albumFolder), 0);
  const Groups yearFirstParts = captureGroups(Names::yearFirst(), albumFolder);
  const Groups albumDashParts = captureGroups(Names::albumDash(), albumFolder);

  const bool numbered =
      titleParts.has_value() && matches(Names::numberedPrefix(), valueOrEmpty(titleAfter));

  std::string candidate;
  std::optional<std::string> act;  // set once a rule fixes it
  if (numbered) {
    const std::string_view x = valueOrEmpty(titleBefore);
    if (const auto folder = folderNamingAct(folders, x)) {
      act = std::string(*folder);
      candidate = std::string(albumFolder);
    } else {
      candidate = std::string(x);
    }
  } else {
    candidate = firstNonEmpty({group(yearFirstParts, 2), group(albumDashParts, 1)});
    if (candidate.empty()) candidate = replaceEvery(Names::trailingYear(), albumFolder, "");
  }
  std::string album = tidyAlbumName(stripTrackNumber(candidate));

  if (!act) {
    if (numbered) {
      if (!actFolder.empty()) {
        act = std::string(actFolder);
      } else {
        act = m > 0 ? std::string(folders[m - 1]) : std::string();
      }
    } else {
      // The file name's act wins over the folder names.
      act = firstNonEmpty({titleBefore, group(yearFirstParts, 0), group(albumDashParts, 0),
                           std::string(actFolder)});
    }
  }

  const std::string_view titleSource =
      titleParts ? valueOrEmpty(titleAfter) : std::string_view(cleanName);
  std::string title = trim(replaceEvery(Names::leadingTrackNumber(), titleSource, ""));
  if (title.empty()) title = cleanName;

  FolderReading reading;
  reading.title = std::move(title);
  reading.artist = stripTrackNumber(*act);
  reading.album = album.empty() ? std::string(kLocalBroadcast) : std::move(album);
  // The year comes from the album folder's name only, never the file name.
  reading.year = firstNonEmpty({group(yearFirstParts, 1), bracketYear});
  return reading;
}

}  // namespace quorvel
