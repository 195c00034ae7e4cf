#include "catalogue/folder_covers.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::writeFile;

constexpr const char* kMedia = "/api/simulation/media?path=";

// The folder's names in the file system's own listing order.
std::vector<std::string> listingOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  while (const dirent* item = listing ? readdir(listing) : nullptr) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing) closedir(listing);
  return names;
}

TEST(ChooseCoverName, PrefersANamedCoverWhateverTheListingOrder) {
  TempDir folder;
  for (const char* name : {"back.png", "a.png", "cover.jpg", "z.gif", "song.flac"}) {
    writeFile(folder / name, "");
  }
  EXPECT_EQ(chooseCoverName(folder.path()), "cover.jpg");
}

TEST(ChooseCoverName, TakesTheFirstPictureInListingOrderWhenNoneIsNamed) {
  TempDir folder;
  for (const char* name : {"scan1.png", "scan2.webp", "scan3.avif", "notes.txt"}) {
    writeFile(folder / name, "");
  }
  std::string first;
  for (const std::string& name : listingOrder(folder.path())) {
    if (name != "notes.txt") {
      first = name;
      break;
    }
  }
  EXPECT_EQ(chooseCoverName(folder.path()), first);
}

TEST(ChooseCoverName, MatchesExtensionAndNameWithoutCase) {
  TempDir folder;
  writeFile(folder / "x.PNG", "");
  writeFile(folder / "Front.JPG", "");
  EXPECT_EQ(chooseCoverName(folder.path()), "Front.JPG");
}

TEST(ChooseCoverName, NamesMatchAnywhere) {
  TempDir folder;
  writeFile(folder / "a.png", "");
  writeFile(folder / "The Frontier.jpeg", "");
  EXPECT_EQ(chooseCoverName(folder.path()), "The Frontier.jpeg");
}

TEST(ChooseCoverName, NoCandidateGivesNothing) {
  TempDir folder;
  for (const char* name : {".cover.jpg", "cover.bmp", "front.tiff", "song.flac", "jpg"}) {
    writeFile(folder / name, "");
  }
  EXPECT_EQ(chooseCoverName(folder.path()), std::nullopt);
  EXPECT_EQ(chooseCoverName(folder / "missing"), std::nullopt);
}

TEST(ChooseCoverName, PassesOverNamesThatAreNotUtf8) {
  TempDir folder;
  writeFile(folder / "cover\xFF.jpg", "");
  EXPECT_EQ(chooseCoverName(folder.path()), std::nullopt);
  writeFile(folder / "scan.png", "");
  EXPECT_EQ(chooseCoverName(folder.path()), "scan.png");
}

TEST(SiblingCover, EncodesThePathRelativeToTheRoot) {
  TempDir root;
  writeFile(root / "Act Name/Album/cover.jpg", "");
  writeFile(root / "top é.png", "");
  EXPECT_EQ(siblingCover(root.path(), root / "Act Name/Album"),
            std::string(kMedia) + "Act%20Name%2FAlbum%2Fcover.jpg");
  EXPECT_EQ(siblingCover(root.path(), root.path()), std::string(kMedia) + "top%20%C3%A9.png");
  EXPECT_EQ(siblingCover(root.path(), root / "Act Name"), std::nullopt);
}

CatalogueEntry trackIn(const TempDir& root, const std::string& id, const std::string& cover = "") {
  writeFile(root / id, "");
  CatalogueEntry entry;
  entry.id = id;
  entry.filePath = root / id;
  entry.cover = cover;
  return entry;
}

TEST(AttachFolderCovers, FolderPictureReplacesEmbeddedArtworkAndOthersKeepTheirs) {
  TempDir root;
  writeFile(root / "A/folder.png", "");
  const std::string embedded = "/api/simulation/cover?path=B%2F1.flac";
  std::vector<CatalogueEntry> entries = {
      trackIn(root, "A/1.flac", "/api/simulation/cover?path=A%2F1.flac"), trackIn(root, "A/2.flac"),
      trackIn(root, "B/1.flac", embedded), trackIn(root, "B/2.flac"), trackIn(root, "top.mp3")};
  attachFolderCovers(root.path(), entries);
  const std::string folderCover = std::string(kMedia) + "A%2Ffolder.png";
  EXPECT_EQ(entries[0].cover, folderCover);
  EXPECT_EQ(entries[1].cover, folderCover);
  EXPECT_EQ(entries[2].cover, embedded);
  EXPECT_EQ(entries[3].cover, "");
  EXPECT_EQ(entries[4].cover, "");
}

}  // namespace
}  // namespace quorvel
