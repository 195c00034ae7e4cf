#pragma once
// Finds and runs the external media tools (ffprobe, ffmpeg).

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/failure.h"
#include "base/limits.h"
#include "base/waiting_client.h"

namespace quorvel {

// A run writing more than this to standard output is stopped and counts as
// failed: no report or picture we read comes near it.
inline constexpr std::size_t kToolOutputLimit = 4 * 1024 * 1024;
// Each run's data limit (RLIMIT_DATA: its heap, thread stacks and other
// private writable memory). A tag or quality probe of an ordinary file of
// any of the nine types needs about 40 MB of it, extracting a 3000 x 3000
// cover about 480 MB; decoding a picture bomb needs gigabytes and fails.
inline constexpr rlim_t kToolDataLimit = rlim_t{512} << 20;

struct ToolResult {
  std::string output;   // everything written to standard output
  int exitStatus = -1;  // the exit code; -1 after a signal or when it was reaped elsewhere
  // An output past kLargeToolOutput holds one of kLargeOutputsAtOnce turns
  // (of the run's ToolTurns) for as long as the result lives, its reading
  // included, so a scan of files with megabytes of tags holds a few such
  // outputs at once, not one per tool run.
  std::shared_ptr<const void> largeOutputTurn;
};
inline constexpr std::size_t kLargeToolOutput = 256 * 1024;
inline constexpr std::size_t kLargeOutputsAtOnce = 4;

// The folders searched for a tool, in order: the non-empty pieces of PATH
// (else "/usr/bin:/bin"), then /opt/homebrew/bin and /usr/local/bin unless
// PATH already names them. PATH is read afresh on every call.
std::vector<std::string> toolSearchFolders();
// The first executable regular file of that name in those folders.
[[nodiscard]] std::optional<std::string> resolveTool(const std::string& name);

// Large outputs held at once (see ToolResult); a run waits for a turn until
// its deadline, and past it counts as a run that took too long.
class LargeOutputTurns : public std::enable_shared_from_this<LargeOutputTurns> {
 public:
  // The turn, given back when the last copy goes; null once the deadline passed.
  std::shared_ptr<const void> take(std::chrono::steady_clock::time_point deadline);

 private:
  void give();

  std::mutex lock_;
  std::condition_variable free_;
  std::size_t held_ = 0;
};

// Tool runs at once, kToolRunsPerCore per usable core: 400 cover requests
// must not start 400 decoders, nor a scan and the quality reports crowd each
// other out. One set is shared by everything a server runs, and with it the
// turns of large outputs.
class ToolTurns {
 public:
  ToolTurns();
  ToolTurns(const ToolTurns&) = delete;
  ToolTurns& operator=(const ToolTurns&) = delete;
  // False when the client (null: none) left before a turn came.
  bool take(WaitingClient* client);
  void give();
  LargeOutputTurns& largeOutputs() { return *largeOutputs_; }

 private:
  const std::size_t atOnce_;
  const std::shared_ptr<LargeOutputTurns> largeOutputs_ = std::make_shared<LargeOutputTurns>();
  std::mutex lock_;
  std::condition_variable free_;
  std::size_t running_ = 0;
};

// The ffprobe and ffmpeg the player runs, found once by the launch sequence
// and handed to whatever runs them (absent when there is none), the turns
// their runs take, shared by every copy, and the client whose request the
// runs serve: a request's copy names its connection, so a run that waits for
// its turn is given up once that client has left (the server's own copy,
// which the scan uses, names none).
struct MediaTools {
  std::optional<std::string> ffprobe;
  std::optional<std::string> ffmpeg;
  std::shared_ptr<ToolTurns> turns = std::make_shared<ToolTurns>();
  WaitingClient* waitingFor = nullptr;
};
// Both tools as resolveTool finds them on PATH now; a missing one is said in the log.
MediaTools mediaToolsOnPath();

// Runs the program directly with exactly these arguments, draining both
// pipes. A failure when it cannot be started (no pipe, no process: said in
// the log, with the errno), runs past `timeLimit` (ETIME) or writes past the
// output limit (EFBIG). Runs at once are bounded by `turns`; a run waits its
// turn before its time limit starts, and fails (ECANCELED, unsaid) when
// `client` leaves while it waits. A failure for want of descriptors,
// processes or memory says nothing about the file.
[[nodiscard]] Result<ToolResult> runToolWithStatus(
    const std::string& executable, const std::vector<std::string>& arguments, ToolTurns& turns,
    std::chrono::milliseconds timeLimit = Limits{}.toolRun, WaitingClient* client = nullptr);
// Standard output whatever the exit status; absent as above. A caller that
// reads a large output keeps the ToolResult instead while it does.
[[nodiscard]] std::optional<std::string> runTool(
    const std::string& executable, const std::vector<std::string>& arguments, ToolTurns& turns,
    std::chrono::milliseconds timeLimit = Limits{}.toolRun, WaitingClient* client = nullptr);

// Whether the path (links followed) names a regular file: nothing else is
// handed to a tool, so a FIFO or a device answers as a missing file does.
bool isToolInput(const std::string& path);
// Whether the path (links followed) names a regular file this process may run.
bool isExecutableFile(const std::string& path);

// ffprobe's arguments for a JSON report of `entries` ("format=duration") of
// the file, quiet but for errors; `selection` ("-select_streams", "v") first.
std::vector<std::string> reportArguments(std::string_view entries, const std::string& path,
                                         const std::vector<std::string>& selection = {});

// A JSON value (null pointer for absent) as a whole number.
std::optional<std::int64_t> intValue(const nlohmann::json* value);

// Reading ffprobe's JSON reports, shared by the probe, quality and artwork.
// The report as JSON, each text in it cut to at most kLongestReportText bytes
// (never inside a character); a discarded value when the output is not JSON.
inline constexpr std::size_t kLongestReportText = 4096;
nlohmann::json parseToolReport(std::string_view output);
// The member, or null when the value is not an object or has no such member.
const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key);
// The member when it is an object itself, else null.
const nlohmann::json* jsonObjectMember(const nlohmann::json& object, const char* key);
// The report's "streams" when it is a list whose every element is an object.
const nlohmann::json* streamList(const nlohmann::json& report);
// True when the stream's disposition has attached_pic equal to 1.
bool isAttachedPicture(const nlohmann::json& stream);

}  // namespace quorvel
