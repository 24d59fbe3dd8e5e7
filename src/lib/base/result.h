// A value or one error text: the outcome of every fallible operation of the
// host (file layer, WebDAV requests, synchronisation, credential store, hot
// keys, window operations).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace orv {

// An error text on its way into a Result of any type. `code` keeps the
// system's error number when the failure came from a system call (0
// otherwise), for callers that act on one error in particular.
struct Failure {
  std::string text;
  int code = 0;
};
inline Failure fail(std::string text, int code = 0) { return Failure{std::move(text), code}; }

// The success value of an operation that yields nothing.
struct Done {};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure f) : error_(std::move(f.text)), code_(f.code) {}  // NOLINT: implicit by design

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // The error text; empty on success.
  const std::string& error() const { return error_; }
  // The system's error number of a failed system call; 0 otherwise.
  int error_code() const { return code_; }
  // The failure, to pass on as another Result's.
  Failure failure() const { return Failure{error_, code_}; }

 private:
  std::optional<T> value_;
  std::string error_;
  int code_ = 0;
};

using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace orv
