#pragma once
// What failed below the handlers, as one small value: the step that failed,
// what it was done to, and the system's errno. A step returns it (in a
// Result) instead of setting an out-parameter or leaving errno for its
// caller to read; whoever handles the failure says it in the log, once.

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvel {

struct Failure {
  std::string_view step;  // what was being done, as a log line says it: "making its file in"
  std::string path;       // what it was done to (a path, a port), or empty
  int error = 0;          // the errno value

  // The failure of the call just made: its errno, read before anything else.
  [[nodiscard]] static Failure now(std::string_view step, std::string_view path = {}) {
    const int error = errno;
    return {step, std::string(path), error};
  }
  // The system's words for the errno ("No such file or directory").
  [[nodiscard]] std::string reason() const;
  // "<step> <path>: <reason>" (without the path when there is none).
  [[nodiscard]] std::string text() const;
};

// A value, or the failure that stood in its way.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit both ways, so a step returns its value or its failure as it is.
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

  explicit operator bool() const { return has_value(); }
  [[nodiscard]] bool has_value() const { return held_.index() == 0; }
  T& operator*() { return std::get<0>(held_); }
  const T& operator*() const { return std::get<0>(held_); }
  T* operator->() { return &std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }
  [[nodiscard]] const Failure& failure() const { return std::get<1>(held_); }

 private:
  std::variant<T, Failure> held_;
};

// A step with nothing to give back but whether it failed.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return !failure_; }
  [[nodiscard]] const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace quorvel
