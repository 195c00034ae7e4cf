/*
 * Publishes the player on a D-Bus connection as an MPRIS media player, so the desktop can show it
 * and steer it. The pages' JSON reports enter through follow, which stores them; announce then
 * compares the properties with those last sent and signals the differences. Requests travel the
 * other way: method calls and property writes become JSON actions for the hooks and change no
 * stored state themselves, so clients see the effect once the pages report it. The playing
 * position is worked out from the last report and the clock whenever it is needed.
 */
#include "shell/media_controls.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "names/audio_types.h"

namespace quorvel {
namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.quorvel";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The path MPRIS reserves for saying that there is no current track.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The pages count in seconds and MPRIS in whole microseconds: 2.5 seconds goes out as 2500000.
constexpr double kMicroseconds = 1e6;

// GDBus checks incoming calls against this description and refuses unlisted methods and arguments
// of other types before callMethod runs. That is why call can unpack its parameters without
// testing them, and why a method or property added to the code must be added here too.
constexpr const char* kInterfaces = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="Fullscreen" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
  </interface>
</node>)";

// The player's changing properties, signalled together when any changes.
constexpr const char* kFollowed[] = {"PlaybackStatus", "Metadata", "Volume",  "CanGoNext",
                                     "CanGoPrevious",  "CanPlay",  "CanPause", "CanSeek",
                                     "Shuffle",        "LoopStatus"};

// The pages' repeat modes and the interface's loop statuses, side by side.
constexpr std::pair<std::string_view, std::string_view> kLoops[] = {
    {"off", "None"}, {"all", "Playlist"}, {"one", "Track"}};

GDBusNodeInfo* interfaces() {
  // Parsed once and kept for the life of the process; the interface lookups return pointers into
  // it, which the caller doesn't own.
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  return info;
}

// A missing key, a value that is no string and an object that is null all give an empty string.
// follow relies on the last case when there was no track before.
std::string text(const nlohmann::json& object, const char* key) {
  auto value = object.find(key);
  return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

double number(const nlohmann::json& object, const char* key, double fallback) {
  auto value = object.find(key);
  if (value == object.end() || !value->is_number()) return fallback;
  double n = value->get<double>();
  // Keeps NaN and infinity out of the clamping and the integer conversions done with the result.
  return std::isfinite(n) ? n : fallback;
}

bool flag(const nlohmann::json& object, const char* key) {
  auto value = object.find(key);
  return value != object.end() && value->is_boolean() && value->get<bool>();
}

// Object paths allow only [A-Za-z0-9_]: the track's identifier, hex-coded.
std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that bytes above 127 index the digits correctly. The identifier "a-1" becomes
  // "612d31", two digits for each byte.
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// The result is a floating reference, which the container or reply it is put into takes over.
GVariant* stringList(const std::vector<std::string>& items) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

// Every content type of the audio-type table, then the other names desktops
// give some of them.
std::vector<std::string> audioMimeTypes() {
  std::vector<std::string> types;
  for (const AudioType& type : audioTypes()) {
    // Several entries of the table may share a content type; the first one is kept and the table's
    // order with it.
    if (std::find(types.begin(), types.end(), type.contentType) == types.end()) {
      types.emplace_back(type.contentType);
    }
  }
  for (const char* alias : {"audio/opus", "audio/x-wav", "audio/x-aiff"}) types.emplace_back(alias);
  return types;
}

void callMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // data is the pointer given at registration, which is why the destructor must unregister the
  // objects before the memory goes.
  static_cast<MediaControls*>(data)->call(method, parameters, invocation);
}

GVariant* getProperty(GDBusConnection*, const char*, const char*, const char* interface,
                      const char* name, GError** error, gpointer data) {
  GVariant* value = static_cast<MediaControls*>(data)->property(interface, name);
  if (value == nullptr) {
    // GDBus expects an error to be set whenever a getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  }
  return value;
}

gboolean setProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant* value, GError** error, gpointer data) {
  // TRUE means that the write was accepted, not that the value has changed: for volume, shuffle
  // and loop status the new value shows only after the next report. Each refusal, a value out of
  // the question included, reaches the client as the one error below.
  if (static_cast<MediaControls*>(data)->setProperty(name, value)) return TRUE;
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
  return FALSE;
}

const GDBusInterfaceVTable kVTable = {callMethod, getProperty, setProperty, {}};

}  // namespace

// Takes its own reference to the bus and registers this object's address with it, so the object
// must stay where it is until the destructor has run. If another connection already owns the name,
// DO_NOT_QUEUE means that this one doesn't wait in line for it.
MediaControls::MediaControls(GDBusConnection* bus, std::string desktopEntry,
                             MediaControlsHooks hooks)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      desktopEntry_(std::move(desktopEntry)),
      hooks_(std::move(hooks)),
      positionAt_(g_get_monotonic_time()) {
  GDBusNodeInfo* info = interfaces();
  rootObject_ = g_dbus_connection_register_object(
      bus_, kObjectPath, g_dbus_node_info_lookup_interface(info, kRootInterface), &kVTable, this,
      nullptr, nullptr);
  playerObject_ = g_dbus_connection_register_object(
      bus_, kObjectPath, g_dbus_node_info_lookup_interface(info, kPlayerInterface), &kVTable, this,
      nullptr, nullptr);
  // Registered before the name is taken, so a client that sees the name
  // finds the objects.
  owner_ = g_bus_own_name_on_connection(bus_, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                        nullptr, nullptr, nullptr, nullptr);
}

MediaControls::~MediaControls() {
  *alive_ = false;
  // The reverse of the constructor's order: the name goes first, so no client finds the name with
  // the objects already gone. An id of 0 means that nothing was registered.
  if (owner_ != 0) g_bus_unown_name(owner_);
  if (rootObject_ != 0) g_dbus_connection_unregister_object(bus_, rootObject_);
  if (playerObject_ != 0) g_dbus_connection_unregister_object(bus_, playerObject_);
  if (announced_ != nullptr) g_variant_unref(announced_);
  // Last, because the calls above still use the connection.
  g_object_unref(bus_);
}

// Adds the time since the last report while playing. A report of 10 s read 2.5 s later gives 12.5,
// or 12 if the track lasts 12 s; when paused it stays at 10. A duration of 0 means unknown and
// sets no upper bound.
double MediaControls::positionNow() const {
  double position = position_;
  if (status_ == "Playing") {
    position += static_cast<double>(g_get_monotonic_time() - positionAt_) / kMicroseconds;
  }
  if (duration_ > 0) position = std::min(position, duration_);
  return std::max(0.0, position);
}

std::string MediaControls::trackPath() const {
  if (!track_.is_object()) return kNoTrack;
  // The letter before the hex digits keeps the last path element from being empty, which D-Bus
  // forbids, even for a track without an identifier. "a-1" gives a path ending in "/t612d31".
  return "/org/quorvel/Quorvel/track/t" + hexOf(text(track_, "id"));
}

// Without a track the map holds just the track id, set to the no-track path. Fields that are empty
// or unknown are left out and not sent as empty values.
GVariant* MediaControls::metadata() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(trackPath().c_str()));
  if (track_.is_object()) {
    if (duration_ > 0) {
      g_variant_builder_add(&builder, "{sv}", "mpris:length",
                            g_variant_new_int64(static_cast<gint64>(duration_ * kMicroseconds)));
    }
    auto add = [&](const char* key, const std::string& value) {
      if (!value.empty())
        g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value.c_str()));
    };
    // MPRIS wants these fields as lists of strings; the page's text goes in whole as a single
    // item, so several artists in one string are not split.
    auto addList = [&](const char* key, const std::string& value) {
      if (!value.empty()) g_variant_builder_add(&builder, "{sv}", key, stringList({value}));
    };
    add("xesam:title", text(track_, "title"));
    addList("xesam:artist", text(track_, "artist"));
    add("xesam:album", text(track_, "album"));
    addList("xesam:albumArtist", text(track_, "albumArtist"));
    // The files themselves, which outlive the player's server.
    add("xesam:url", trackUrl_);
    add("mpris:artUrl", artUrl_);
  }
  return g_variant_builder_end(&builder);
}

// Serves both the clients' reads and announce, so the two can't disagree. The result is a floating
// reference, and null stands for an unknown name. Any interface but the root one is treated as the
// player's.
GVariant* MediaControls::property(const char* interface, const char* name) const {
  const std::string_view property = name;
  if (g_strcmp0(interface, kRootInterface) == 0) {
    if (property == "CanQuit" || property == "CanRaise") return g_variant_new_boolean(TRUE);
    if (property == "Fullscreen" || property == "CanSetFullscreen" || property == "HasTrackList")
      return g_variant_new_boolean(FALSE);
    if (property == "Identity") return g_variant_new_string("Quorvel");
    if (property == "DesktopEntry") return g_variant_new_string(desktopEntry_.c_str());
    if (property == "SupportedUriSchemes") return stringList({"file"});
    if (property == "SupportedMimeTypes") return stringList(audioMimeTypes());
    return nullptr;
  }
  const bool hasTrack = track_.is_object();
  // Before the pages first report, a remembered track may be waiting: Play
  // is offered, and handed on once they are ready.
  const bool canPlay = hasTrack || !reported_;
  if (property == "PlaybackStatus") return g_variant_new_string(status_.c_str());
  // Equal minimum and maximum tell clients that the speed can't be changed.
  if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate")
    return g_variant_new_double(1.0);
  if (property == "Metadata") return metadata();
  if (property == "Volume") return g_variant_new_double(volume_);
  if (property == "Position")
    return g_variant_new_int64(static_cast<gint64>(positionNow() * kMicroseconds));
  if (property == "CanGoNext") return g_variant_new_boolean(canNext_);
  if (property == "CanGoPrevious") return g_variant_new_boolean(canPrevious_);
  if (property == "CanPlay" || property == "CanPause") return g_variant_new_boolean(canPlay);
  // Without a known length clients are told that they can't seek.
  if (property == "CanSeek") return g_variant_new_boolean(hasTrack && duration_ > 0);
  if (property == "CanControl") return g_variant_new_boolean(TRUE);
  if (property == "Shuffle") return g_variant_new_boolean(shuffle_);
  if (property == "LoopStatus") {
    for (const auto& [repeat, loop] : kLoops) {
      if (repeat == repeat_) return g_variant_new_string(std::string(loop).c_str());
    }
    // A repeat mode that the table doesn't list is shown as no loop.
    return g_variant_new_string("None");
  }
  return nullptr;
}

bool MediaControls::setProperty(const char* name, GVariant* value) {
  if (g_strcmp0(name, "Volume") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
    double volume = g_variant_get_double(value);
    if (!std::isfinite(volume)) return false;
    // A volume outside the range is pulled in and not refused: 1.7 becomes 1.0 and -0.2 becomes
    // 0.0.
    hooks_.control({{"action", "volume"}, {"volume", std::clamp(volume, 0.0, 1.0)}});
    return true;
  }
  if (g_strcmp0(name, "Shuffle") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    hooks_.control({{"action", "shuffle"}, {"shuffle", g_variant_get_boolean(value) != FALSE}});
    return true;
  }
  if (g_strcmp0(name, "LoopStatus") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    const std::string_view wanted = g_variant_get_string(value, nullptr);
    // The table is read backwards here: "Playlist" is sent to the pages as "all". A status it
    // doesn't list is refused and nothing is sent.
    for (const auto& [repeat, loop] : kLoops) {
      if (loop == wanted) {
        hooks_.control({{"action", "repeat"}, {"repeat", std::string(repeat)}});
        return true;
      }
    }
    return false;
  }
  // The one rate there is may be set to itself.
  return g_strcmp0(name, "Rate") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) &&
         g_variant_get_double(value) == 1.0;
}

// Every invocation must be answered exactly once. The branches for Quit and for a URI without a
// local path answer for themselves and return; the others fall through to the empty reply at the
// end, even when they sent nothing on.
void MediaControls::call(const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation) {
  const std::string_view name = method;
  if (name == "Raise") {
    hooks_.raise();
  } else if (name == "Quit") {
    // Answered before the hook runs, so the reply is already handed to the bus when the player
    // starts to close.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    hooks_.quit();
    return;
  } else if (name == "Play" || name == "Pause" || name == "PlayPause" || name == "Stop" ||
             name == "Next" || name == "Previous") {
    std::string action(name);
    // Lowering the first letter turns "Next" into "next". PlayPause would come out as "playPause",
    // so its action is set by hand.
    action[0] = static_cast<char>(g_ascii_tolower(action[0]));
    if (name == "PlayPause") action = "playpause";
    hooks_.control({{"action", action}});
  } else if (name == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // The offset is relative to the position at this moment. At 100 s of a 180 s track, +30000000
    // seeks to 130, +90000000 reaches 190 and becomes "next", and -120000000 gives -20, which is
    // sent as 0.
    double target = positionNow() + static_cast<double>(offset) / kMicroseconds;
    // Past the end is the next track, as the interface asks.
    if (duration_ > 0 && target >= duration_) {
      hooks_.control({{"action", "next"}});
    } else if (track_.is_object()) {
      hooks_.control({{"action", "seek"}, {"position", std::max(0.0, target)}});
    }
  } else if (name == "SetPosition") {
    const char* trackId = nullptr;
    gint64 position = 0;
    // The "&" borrows the string from parameters, so trackId must not be freed or kept beyond this
    // call.
    g_variant_get(parameters, "(&ox)", &trackId, &position);
    // Unlike Seek, a position past the end is dropped and doesn't skip to the next track; with an
    // unknown duration the upper bound isn't tested.
    double seconds = static_cast<double>(position) / kMicroseconds;
    // A stale request, for a track no longer playing, is ignored.
    if (trackPath() == trackId && position >= 0 && (duration_ <= 0 || seconds <= duration_)) {
      hooks_.control({{"action", "seek"}, {"position", seconds}});
    }
  } else if (name == "OpenUri") {
    const char* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    g_autoptr(GFile) file = g_file_new_for_uri(uri);
    // Null for a URI that has no local path, such as an http one.
    g_autofree char* path = g_file_get_path(file);
    if (path == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Only files on this machine can be opened");
      return;
    }
    hooks_.open(path);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Each report replaces the whole state: a field it lacks goes back to its default (stopped, no
// track, 0, off) and doesn't keep its old value. Volume is the exception and stays as it was.
void MediaControls::follow(const nlohmann::json& report) {
  reported_ = true;
  // While this is set, a cover that findFiles gets at once doesn't trigger announce, which would
  // send the new track with the old duration and volume.
  following_ = true;
  const std::string status = text(report, "status");
  status_ = status == "playing" ? "Playing" : status == "paused" ? "Paused" : "Stopped";
  auto track = report.find("track");
  nlohmann::json reportedTrack =
      track != report.end() && track->is_object() ? *track : nlohmann::json();
  // Compared before track_ is overwritten. The last test is needed because text gives an empty
  // string both for no track and for a track without an identifier.
  const bool newTrack = text(reportedTrack, "id") != text(track_, "id") ||
                        text(reportedTrack, "cover") != text(track_, "cover") ||
                        reportedTrack.is_object() != track_.is_object();
  track_ = std::move(reportedTrack);
  // Reads the new track_, so it follows the assignment. Reports that change only position or
  // volume skip the lookup and keep the URLs already found.
  if (newTrack) findFiles();
  shuffle_ = flag(report, "shuffle");
  const std::string repeat = text(report, "repeat");
  repeat_ = repeat.empty() ? "off" : repeat;
  duration_ = std::max(0.0, number(report, "duration", 0));
  position_ = std::max(0.0, number(report, "position", 0));
  // Belongs with position_: positionNow counts on from this instant, so the two must be set
  // together.
  positionAt_ = g_get_monotonic_time();
  volume_ = std::clamp(number(report, "volume", volume_), 0.0, 1.0);
  canNext_ = flag(report, "canNext");
  canPrevious_ = flag(report, "canPrevious");
  following_ = false;
  announce();
  // Position isn't among the followed properties, so a jump has its own signal. It goes out after
  // announce, so that a client learns of a new track before the position in it.
  if (flag(report, "seeked")) {
    g_dbus_connection_emit_signal(
        bus_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
        g_variant_new("(x)", static_cast<gint64>(position_ * kMicroseconds)), nullptr);
  }
}

// Clears both URLs first, so a new track is not shown with the file or cover of the one before
// while its own cover is still being looked for.
void MediaControls::findFiles() {
  trackUrl_.clear();
  artUrl_.clear();
  if (!track_.is_object()) return;
  if (hooks_.fileUrl) trackUrl_ = hooks_.fileUrl(text(track_, "url"));
  const std::string cover = text(track_, "cover");
  if (cover.empty() || !hooks_.artUrl) return;
  // A cover found later is for the track it was asked for, if that still plays.
  const std::string id = text(track_, "id");
  // The callback may outlive this object, so it holds only a weak pointer and checks it before
  // touching any member. The destructor also sets the flag to false, which covers a copy held
  // elsewhere.
  std::weak_ptr<bool> alive = alive_;
  hooks_.artUrl(cover, [this, alive, id, cover](const std::string& url) {
    if (alive.expired() || !*alive.lock()) return;
    if (text(track_, "id") != id || text(track_, "cover") != cover) return;
    // True when the URL differs from the stored one, so an answer that changes nothing sends no
    // signal.
    const bool later = artUrl_ != url;
    artUrl_ = url;
    // Found at once, it goes out with the rest of the report.
    if (later && !following_) announce();
  });
}

// Sends only what differs from the last announcement: after a pause with nothing else changed, the
// signal carries PlaybackStatus alone. Alongside the changes it builds a full snapshot, which
// becomes the basis for the next comparison.
void MediaControls::announce() {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  GVariantDict before;
  // On the first call announced_ is null, the dictionary is empty, and so each followed property
  // counts as changed.
  g_variant_dict_init(&before, announced_);
  GVariantBuilder now;
  g_variant_builder_init(&now, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  for (const char* name : kFollowed) {
    // property returns a floating reference, which the first builder would take over. Sinking it
    // makes it ours, so the value can go into both builders and is released at the end of the
    // round.
    GVariant* value = g_variant_ref_sink(property(kPlayerInterface, name));
    g_autoptr(GVariant) old = g_variant_dict_lookup_value(&before, name, nullptr);
    if (old == nullptr || !g_variant_equal(old, value)) {
      g_variant_builder_add(&changed, "{sv}", name, value);
      any = true;
    }
    g_variant_builder_add(&now, "{sv}", name, value);
    g_variant_unref(value);
  }
  g_variant_dict_clear(&before);
  if (announced_ != nullptr) g_variant_unref(announced_);
  announced_ = g_variant_ref_sink(g_variant_builder_end(&now));
  GVariant* changes = g_variant_builder_end(&changed);
  if (!any) {
    // Nothing will consume this variant, so its floating reference is sunk and dropped to free it.
    g_variant_unref(g_variant_ref_sink(changes));
    return;
  }
  // The "@" places hand over ready-made variants, so changes is consumed here. The empty list at
  // the end says that no property was invalidated without its new value being sent.
  g_dbus_connection_emit_signal(
      bus_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(s@a{sv}@as)", kPlayerInterface, changes, g_variant_new_strv(nullptr, 0)),
      nullptr);
}

}  // namespace quorvel
