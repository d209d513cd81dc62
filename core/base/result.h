// Result<T>: a value or an expected failure with a one-line message.
//
// Expected failures (bad input, a refused command, a failed request) travel as
// values; exceptions are kept for programming errors. The API follows
// std::expected so that a move to C++23 is a type alias.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace calvero {

enum class ErrorCode {
  kInvalidArgument,  // the caller's input is not acceptable
  kNotFound,         // a named thing does not exist
  kUnavailable,      // a service or file could not be reached
  kDataLoss,         // stored data is corrupt or of an unknown version
  kConflict,         // the operation clashes with the current state
  kInternal,         // anything else
};

struct Error {
  ErrorCode code = ErrorCode::kInternal;
  std::string message;
};

inline Error makeError(ErrorCode code, std::string message) {
  return Error{code, std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}          // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}      // NOLINT: implicit on purpose

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(state_); }
  const T& value() const& { assert(has_value()); return std::get<0>(state_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  const Error& error() const { assert(!has_value()); return std::get<1>(state_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> state_;
};

// A result without a value: success or an Error.
struct Ok {};
using Status = Result<Ok>;

}  // namespace calvero
