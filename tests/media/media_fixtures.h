#pragma once
// Fake ffprobe/ffmpeg scripts alone on PATH, each recording its arguments,
// and the real files of the fixture library.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quorvel::test {

class FakeTools {
 public:
  FakeTools() : path_("PATH", dir_.path()) {}

  // Installs NAME running the shell body after recording its arguments.
  std::string install(const std::string& name, const std::string& body) {
    const std::string tool = dir_ / name;
    writeScript(
        tool, "PATH=/usr/bin:/bin\nprintf '%s\\0' \"$@\" > '" + argumentFile(name) + "'\n" + body);
    return tool;
  }
  // Installs NAME printing the text on standard output and exiting with status.
  std::string printing(const std::string& name, const std::string& output, int status = 0) {
    const std::string canned = dir_ / (name + ".out");
    writeFile(canned, output);
    return install(name, "cat '" + canned + "'\nexit " + std::to_string(status));
  }

  bool ran(const std::string& name) const { return access(argumentFile(name).c_str(), F_OK) == 0; }
  // The arguments of the last run, without the program name.
  std::vector<std::string> argumentsOf(const std::string& name) const {
    std::vector<std::string> arguments;
    const std::string recorded = readFile(argumentFile(name));
    std::size_t start = 0;
    for (std::size_t end; (end = recorded.find('\0', start)) != std::string::npos;
         start = end + 1) {
      arguments.push_back(recorded.substr(start, end - start));
    }
    return arguments;
  }
  const std::string& folder() const { return dir_.path(); }

 private:
  std::string argumentFile(const std::string& name) const { return dir_ / (name + ".args"); }

  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv tools_{"QUORVEL_TOOLS", "path"};
};

// Tests on real files made by the real ffmpeg (the fixture library).
class RealFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_ = fixtureLibrary(); }
  void SetUp() override {
    if (library_.empty())
      GTEST_SKIP() << "the fixture library could not be made (is ffmpeg installed?)";
  }
  static std::string file(const std::string& relative) { return library_ + "/" + relative; }

 private:
  static inline std::string library_;
};

}  // namespace quorvel::test
