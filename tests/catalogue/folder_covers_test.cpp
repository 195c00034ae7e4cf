/*
 * Checks how a folder's picture is chosen and handed to its tracks, using real files in temporary
 * folders. The table covers choices that do not depend on listing order, while a separate test
 * reads that order from the file system to know what to expect. Later tests follow the chosen name
 * into an encoded address and then into the catalogue entries. The last ones cover files that bear
 * a picture's name but cannot serve as one, and the name pattern itself.
 */
#include "catalogue/folder_covers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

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
  // A folder that cannot be opened gives a null listing, so the loop ends at once and the result
  // is empty.
  while (const dirent* item = listing ? readdir(listing) : nullptr) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing) closedir(listing);
  return names;
}

struct CoverCase {
  const char* name;
  std::vector<std::string> files;
  std::optional<std::string> chosen;
};

// Lets GoogleTest show a failing case by its name instead of its raw bytes.
void PrintTo(const CoverCase& c, std::ostream* out) { *out << c.name; }

class ChooseCoverTable : public ::testing::TestWithParam<CoverCase> {};

// Every case has at most one candidate that wins whatever the listing order.
TEST_P(ChooseCoverTable, ChoosesANamedPictureElseTheOnlyOne) {
  TempDir folder;
  // The files are empty, so these cases also rely on a picture without a readable header still
  // being accepted.
  for (const std::string& file : GetParam().files) writeFile(folder / file, "");
  EXPECT_EQ(chooseCoverName(folder.path()), GetParam().chosen);
}

// An absent choice means that no file qualifies. "The Frontier.jpeg" wins over "a.png" because it
// contains "front", while "jpg" and "folder" lack an extension and are passed over.
INSTANTIATE_TEST_SUITE_P(
    Folders, ChooseCoverTable,
    ::testing::Values(
        CoverCase{"named beats unnamed",
                  {"back.png", "a.png", "cover.jpg", "z.gif", "song.flac"},
                  "cover.jpg"},
        CoverCase{"extension and name without case", {"x.PNG", "Front.JPG"}, "Front.JPG"},
        CoverCase{"the words match anywhere", {"a.png", "The Frontier.jpeg"}, "The Frontier.jpeg"},
        CoverCase{"every image extension", {"artwork.avif", "x.txt"}, "artwork.avif"},
        CoverCase{"an unnamed picture alone", {"scan.webp", "song.flac"}, "scan.webp"},
        CoverCase{"hidden, other formats and bare words are no candidates",
                  {".cover.jpg", "cover.bmp", "front.tiff", "song.flac", "jpg", "folder"},
                  std::nullopt},
        // A name that is not UTF-8 cannot travel in a URL.
        CoverCase{"not UTF-8", {"cover\xFF.jpg"}, std::nullopt},
        CoverCase{"not UTF-8 beside another", {"cover\xFF.jpg", "scan.png"}, "scan.png"}));

TEST(ChooseCoverName, TakesTheFirstPictureInListingOrderWhenNoneIsNamed) {
  TempDir folder;
  for (const char* name : {"scan1.png", "scan2.webp", "scan3.avif", "notes.txt"}) {
    writeFile(folder / name, "");
  }
  // The listing order differs between file systems, so the expected name is taken from the folder
  // itself rather than written down.
  std::string first;
  for (const std::string& name : listingOrder(folder.path())) {
    if (name != "notes.txt") {
      first = name;
      break;
    }
  }
  EXPECT_EQ(chooseCoverName(folder.path()), first);
}

TEST(ChooseCoverName, AFolderThatCannotBeListedGivesNothing) {
  TempDir folder;
  EXPECT_EQ(chooseCoverName(folder / "missing"), std::nullopt);
  // An existing path that is no folder must give nothing too, even when it is named like a
  // picture.
  writeFile(folder / "file.jpg", "");
  EXPECT_EQ(chooseCoverName(folder / "file.jpg"), std::nullopt);
}

TEST(SiblingCover, EncodesThePathRelativeToTheRoot) {
  TempDir root;
  writeFile(root / "Act Name/Album/cover.jpg", "");
  writeFile(root / "top é.png", "");
  // The slashes are encoded as well, since the whole relative path is one query value. The é
  // becomes its two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(siblingCover(root.path(), root / "Act Name/Album"),
            std::string(kMedia) + "Act%20Name%2FAlbum%2Fcover.jpg");
  EXPECT_EQ(siblingCover(root.path(), root.path()), std::string(kMedia) + "top%20%C3%A9.png");
  // This folder holds only the Album folder, and a picture further down does not count for it.
  EXPECT_EQ(siblingCover(root.path(), root / "Act Name"), std::nullopt);
}

// Makes the file as well as its entry, with the id being the path relative to the root.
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
  // Folder A has a picture, so both its tracks take it, with or without artwork of their own. B
  // and the root have none: an embedded cover stays and an empty one stays empty.
  attachFolderCovers(root.path(), entries);
  const std::string folderCover = std::string(kMedia) + "A%2Ffolder.png";
  EXPECT_EQ(entries[0].cover, folderCover);
  EXPECT_EQ(entries[1].cover, folderCover);
  EXPECT_EQ(entries[2].cover, embedded);
  EXPECT_EQ(entries[3].cover, "");
  EXPECT_EQ(entries[4].cover, "");
}

// Only a regular file whose header declares a sensible size is a cover: a
// picture bomb, a FIFO or a folder with a cover's name gives way to the next.
TEST(ChooseCover, PassesOverBombsFifosAndFolders) {
  TempDir folder;
  // 16000 x 16000 declared in a few bytes.
  writeFile(folder / "cover.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x3e\x80\0\0\x3e\x80", 24));
  // Opening a FIFO that has no writer can block, so the choice must pass it over without waiting
  // on it.
  ASSERT_EQ(mkfifo((folder / "front.jpg").c_str(), 0600), 0);
  std::filesystem::create_directories(folder / "folder.jpg");
  // GIF sizes are little-endian: 80 02 is 640 and e0 01 is 480, a sensible size. It wins although
  // its name holds none of the cover words.
  writeFile(folder / "scan.gif", std::string("GIF89a\x80\x02\xe0\x01\0\0\0", 13));
  EXPECT_EQ(chooseCoverName(folder.path()), "scan.gif");
  std::filesystem::remove(folder / "scan.gif");
  EXPECT_EQ(chooseCoverName(folder.path()), std::nullopt);
}

TEST(NamedCoverPattern, FindsTheWordsAnywhereInAnyCase) {
  for (const char* name : {"cover.jpg", "FRONT.png", "Frontier.jpg", "my folder.gif",
                           "Album Art.webp", "artwork.avif"}) {
    EXPECT_TRUE(matches(namedCoverPattern(), name)) << name;
  }
  EXPECT_FALSE(matches(namedCoverPattern(), "back.jpg"));
}

}  // namespace
}  // namespace quorvel
