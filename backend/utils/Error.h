#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "backend/utils/AppError.h"

namespace transmuto {

// The error value used across the back end. An empty Error means success. A failed one carries
// an English text, optionally a coded AppError (whose text is the bare code), and optionally the
// error it wraps, so callers can ask what lies underneath ("is this a cancellation?") the way a
// wrapped "failed to read file: <cause>" keeps its cause. Copies are cheap: the body is shared
// and immutable.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A plain error with the given text.
  static Error Make(std::string text);
  // A coded error; its text is the code.
  static Error App(AppError app);
  static Error App(std::string code,
                   nlohmann::ordered_json params = nlohmann::ordered_json::object());
  // "<context>: <cause text>", with the cause kept attached.
  static Error Wrap(std::string context, const Error& cause);
  // The two errors of a finished cancellation context.
  static Error Canceled();
  static Error DeadlineExceeded();

  bool ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return rep_ != nullptr; }
  const std::string& text() const;

  // The first AppError in the chain (this error or one it wraps), or null.
  const AppError* AsAppError() const;
  // True when this error itself (not a wrapper of it) is the cancellation or deadline error.
  bool IsCanceled() const;
  bool IsDeadlineExceeded() const;
  // True when this error or one it wraps is the cancellation or deadline error.
  bool WrapsCanceled() const;
  bool WrapsDeadlineExceeded() const;
  // The wrapped error, or an empty Error.
  Error Cause() const;

  // Explicitly drops an error that is not needed.
  void Ignore() const {}

 private:
  enum class Kind { kPlain, kApp, kCanceled, kDeadline };
  struct Rep {
    Kind kind = Kind::kPlain;
    std::string text;
    std::optional<AppError> app;
    std::shared_ptr<const Rep> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  bool chainHas(Kind kind) const;

  std::shared_ptr<const Rep> rep_;
};

// A value or an error.
template <typename T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  ErrorOr(Error error) : value_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(value_); }
  const T& value() const& { return std::get<T>(value_); }
  T& value() & { return std::get<T>(value_); }
  T&& value() && { return std::get<T>(std::move(value_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  Error error() const { return ok() ? Error() : std::get<Error>(value_); }

 private:
  std::variant<T, Error> value_;
};

}  // namespace transmuto
