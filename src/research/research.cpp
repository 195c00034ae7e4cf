/*
 * Checks a JSON research request and answers it with a fixed set of fields, of which only artist,
 * track and album come from the request, trimmed. The size limit is tested before parsing, then
 * the field lengths and whether anything was asked; a request failing a test gets a fault and a
 * null answer.
 */
#include "research/research.h"

#include <string>

#include <nlohmann/json.hpp>

#include "names/text.h"

namespace quorvel {
namespace {

constexpr std::size_t kLongestField = 160;  // UTF-16 code units

std::string textField(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return {};
  const auto found = request.find(key);
  // A missing key and a value of another type both read as empty, so a numeric track counts as not
  // given.
  if (found == request.end() || !found->is_string()) return {};
  return trim(found->get<std::string>());
}

}  // namespace

ResearchAnswer researchAnswer(std::string_view requestBody) {
  if (static_cast<std::int64_t>(requestBody.size()) > kLargestResearchBody)
    return {ResearchFault::tooLarge, nullptr};
  // With exceptions off, malformed JSON gives a discarded value, which is no object: all three
  // fields come out empty and the request ends as nothingAsked.
  const nlohmann::json parsed = nlohmann::json::parse(requestBody, nullptr, false);
  const std::string artist = textField(parsed, "artist");
  const std::string track = textField(parsed, "track");
  const std::string album = textField(parsed, "album");
  const bool tooLong = utf16Length(artist) > kLongestField || utf16Length(track) > kLongestField ||
                       utf16Length(album) > kLongestField;
  if (tooLong || (artist.empty() && track.empty() && album.empty())) {
    return {ResearchFault::nothingAsked, nullptr};
  }
  // An explicit array, because empty braces in the initializer below would become null instead of
  // [].
  const auto emptyList = nlohmann::json::array();
  return {ResearchFault::none,
          {
              {"artist", artist},
              {"identityArtist", ""},
              {"track", track},
              {"resolved", nullptr},
              {"album", album},
              {"releaseYear", nullptr},
              {"life", nullptr},
              {"workComposer", nullptr},
              {"results", emptyList},
              {"attribution", nullptr},
              {"albumCovers", emptyList},
              {"periodPhotos", emptyList},
              {"photoVerification", nullptr},
              {"imageSearchError", "Discovery is not part of this build."},
              {"provider", "Open sources"},
              {"cached", false},
              {"verifying", false},
              {"updatedAt", nullptr},
          }};
}

}  // namespace quorvel
