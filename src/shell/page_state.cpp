/*
 * Checks a parsed JSON state in place and returns it with the values that do not fit erased.
 * checkedPagesState walks the top-level keys and hands each value to Checker, which holds the
 * rules for single fields, tracks and playlists. The two list checks weed out bad entries
 * themselves but return false when the value is no list at all, leaving the caller to warn and
 * erase it. A missing key passes silently, so a state holding a single key can be checked too.
 */
#include "shell/page_state.h"

#include <array>
#include <string_view>

#include "base/log.h"
#include "shell/log_domain.h"

namespace quorvel {
namespace {

using nlohmann::json;

// The phrases fit the middle of the warning in dropped. Integers, unsigned and floating-point
// numbers have separate types and meet in the default branch.
std::string_view kindOf(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a text";
    case json::value_t::boolean:
      return "true or false";
    case json::value_t::null:
      return "null";
    default:
      return value.is_number() ? "a number" : "a value";
  }
}

struct Checker {
  // Held by reference, so the string must outlive the Checker.
  const std::string& source;

  // Reads the value to name its kind, so it must run before the erase. A volume stored as "80"
  // gives "dropped settings.volume, a text where a number belongs" after the source.
  void dropped(const std::string& where, const json& value, std::string_view wanted) const {
    log::warn(kLaunchLog, source + ": dropped " + where + ", " + std::string(kindOf(value)) +
                                       " where " + std::string(wanted) + " belongs");
  }

  // Removes the member unless `fits` holds for it.
  template <typename Fits>
  void field(json& object, const std::string& where, const char* key, std::string_view wanted,
             Fits fits) const {
    auto member = object.find(key);
    if (member == object.end() || fits(*member)) return;
    dropped(where.empty() ? key : where + "." + key, *member, wanted);
    object.erase(member);
  }

  // A track the pages can play needs its id and address; its names are
  // texts, each dropped alone when it is not.
  bool track(json& value, const std::string& where) const {
    // The order matters: on a non-const json, operator[] inserts a null for a missing key and
    // throws on a number or text, so the type and contains come first.
    if (!value.is_object() || !value.contains("id") || !value["id"].is_string() ||
        !value.contains("url") || !value["url"].is_string())
      return false;
    static constexpr std::array kTexts = {"title", "artist", "album",     "albumArtist",
                                          "year",  "cover",  "qualityUrl"};
    for (const char* key : kTexts) {
      field(value, where, key, "a text", [](const json& v) { return v.is_string(); });
    }
    // Inside a track this key is a flag; at the top level of the state the same key holds a list
    // of tracks.
    field(value, where, "dropped", "true or false", [](const json& v) { return v.is_boolean(); });
    return true;
  }

  // A list of tracks: a list, whose entries that are no track go alone.
  bool tracks(json& value, const std::string& where) const {
    if (!value.is_array()) return false;
    std::size_t removed = 0;
    // Erasing invalidates iterators, so the loop goes on from the one erase returns and asks for
    // end() afresh each turn.
    for (auto entry = value.begin(); entry != value.end();) {
      if (track(*entry, where + "[]")) {
        ++entry;
      } else {
        entry = value.erase(entry);
        ++removed;
      }
    }
    // One warning with a count covers the whole list: of five entries with two lacking a url,
    // three stay and the log says 2.
    if (removed > 0) {
      log::warn(kLaunchLog, source + ": dropped " + std::to_string(removed) +
                                         " entries of " + where + " that are no track");
    }
    return true;
  }

  // A list of playlists: each an object with its id and name as texts (an
  // entry without them goes) and its tracks a list of tracks.
  bool playlists(json& value) const {
    if (!value.is_array()) return false;
    std::size_t removed = 0;
    for (auto entry = value.begin(); entry != value.end();) {
      const bool named = entry->is_object() && entry->contains("id") &&
                         (*entry)["id"].is_string() && entry->contains("name") &&
                         (*entry)["name"].is_string();
      if (!named) {
        entry = value.erase(entry);
        ++removed;
        continue;
      }
      // A playlist without tracks is kept, and one whose tracks are no list loses only that
      // member. Erasing it leaves the outer iterator valid.
      if (auto list = entry->find("tracks");
          list != entry->end() && !tracks(*list, "playlists[].tracks")) {
        dropped("playlists[].tracks", *list, "a list of tracks");
        entry->erase(list);
      }
      ++entry;
    }
    if (removed > 0) {
      log::warn(kLaunchLog, source + ": dropped " + std::to_string(removed) +
                                         " entries of playlists that are no playlist");
    }
    return true;
  }
};

}  // namespace

json checkedPagesState(json state, const std::string& source) {
  const Checker check{source};
  const auto isNumber = [](const json& v) { return v.is_number(); };
  const auto isFlag = [](const json& v) { return v.is_boolean(); };
  const auto isText = [](const json& v) { return v.is_string(); };

  check.field(state, "", "position", "a number", isNumber);
  check.field(state, "", "queueCurrent", "a number", isNumber);
  check.field(state, "", "wholeLibrary", "true or false", isFlag);
  check.field(state, "", "view", "a text", isText);
  if (auto dropped = state.find("dropped"); dropped != state.end()) {
    if (!check.tracks(*dropped, "dropped")) {
      check.dropped("dropped", *dropped, "a list of tracks");
      state.erase(dropped);
    }
  }
  if (auto playlists = state.find("playlists"); playlists != state.end()) {
    if (!check.playlists(*playlists)) {
      check.dropped("playlists", *playlists, "a list of playlists");
      state.erase(playlists);
    }
  }
  if (auto queue = state.find("queue"); queue != state.end()) {
    if (!queue->is_object()) {
      check.dropped("queue", *queue, "an object");
      state.erase(queue);
    } else {
      // Losing the tracks does not end the check of the queue: its current is still looked at and
      // kept if it is a number.
      if (auto tracks = queue->find("tracks"); tracks != queue->end() &&
                                               !check.tracks(*tracks, "queue.tracks")) {
        check.dropped("queue.tracks", *tracks, "a list of tracks");
        queue->erase(tracks);
      }
      check.field(*queue, "queue", "current", "a number", isNumber);
    }
  }
  if (auto settings = state.find("settings"); settings != state.end()) {
    if (!settings->is_object()) {
      check.dropped("settings", *settings, "an object");
      state.erase(settings);
    } else {
      check.field(*settings, "settings", "volume", "a number", isNumber);
      check.field(*settings, "settings", "muted", "true or false", isFlag);
      check.field(*settings, "settings", "shuffle", "true or false", isFlag);
      // A value that is no text compares unequal to all three words, so no separate type check is
      // needed.
      check.field(*settings, "settings", "repeat", "\"off\", \"all\" or \"one\"",
                  [](const json& v) { return v == "off" || v == "all" || v == "one"; });
      check.field(*settings, "settings", "levelMatching", "\"off\", \"track\" or \"album\"",
                  [](const json& v) { return v == "off" || v == "track" || v == "album"; });
    }
  }
  return state;
}

}  // namespace quorvel
