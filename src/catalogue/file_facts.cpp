#include "catalogue/file_facts.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace quorvel {
namespace {

struct MemoryFacts {
  std::mutex lock;
  // By id, with the identity the duration was probed for.
  std::map<std::string, std::int64_t> firstSeen;
  std::map<std::tuple<std::string, std::int64_t, std::int64_t>, std::optional<double>> durations;
};

std::tuple<std::string, std::int64_t, std::int64_t> keyOf(const TrackFile& file) {
  return {file.id, file.size, file.modifiedNs};
}

}  // namespace

FactsStore memoryFactsStore() {
  auto facts = std::make_shared<MemoryFacts>();
  FactsStore store;
  store.recall = [facts](const std::vector<TrackFile>& files, std::int64_t now) {
    const std::lock_guard guard(facts->lock);
    std::vector<FileFacts> answer(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      answer[i].firstSeen = facts->firstSeen.try_emplace(files[i].id, now).first->second;
      const auto found = facts->durations.find(keyOf(files[i]));
      if (found != facts->durations.end()) {
        answer[i].durationProbed = true;
        answer[i].duration = found->second;
      }
    }
    return answer;
  };
  store.keepDurations = [facts](const auto& probed) {
    const std::lock_guard guard(facts->lock);
    for (const auto& [file, duration] : probed) facts->durations[keyOf(file)] = duration;
  };
  return store;
}

TrackFile trackFileOf(const std::string& id, const std::string& path) {
  TrackFile identity{id, 0, 0};
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    identity.size = status.st_size;
    identity.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                          status.st_mtim.tv_nsec;
  }
  return identity;
}

}  // namespace quorvel
