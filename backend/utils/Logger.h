#pragma once

#include <fmt/printf.h>

#include <source_location>
#include <version>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"

// The process log: one append-only file (the start-up's <app data>/logs/app.log), lines such as
//   INFO: 2025/03/02 14:05:09 ConversionService.cpp:88: Application started
// Messages are printf-style. Every function here may be called from any thread; nothing is
// written before InitLogger has succeeded.
namespace transmuto::logger {

enum class Level { kInfo, kError, kDebug };

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14, which builds the fuzz targets, cannot compile libstdc++'s std::source_location; its
// builtins give the two facts the log needs.
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    SourceLocation l;
    l.file_ = file;
    l.line_ = line;
    return l;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

// Opens `file_path` for appending (created 0666 if missing) and installs the logger. The start-up
// passes <app data>/logs/app.log; tests and tools pass a file of their own.
::transmuto::Error InitLogger(const std::string& file_path);
// Whether DEBUG lines are written (on until told otherwise; the start-up passes the configured
// debug mode).
void SetDebugEnabled(bool enabled);
// Closes the log; later lines are dropped until the logger is installed again.
void ShutdownLogger();

// A format string that remembers where it was written.
struct FormatAt {
  std::string_view format;
  SourceLocation location;
  // Implicit so that Info("text %s", x) records the caller's line.
  FormatAt(const char* f,  // NOLINT(google-explicit-constructor)
           SourceLocation loc = SourceLocation::current())
      : format(f), location(loc) {}
};

bool Enabled(Level level);
void Write(Level level, const SourceLocation& location, const std::string& message);

namespace detail {
template <typename T>
decltype(auto) printable(const T& v) {
  if constexpr (std::is_same_v<T, ::transmuto::Error>) {
    return v.text();
  } else {
    return (v);
  }
}
}  // namespace detail

// printf has no %v (a value in its default form) or %w (a wrapped error's text); both print as
// %s, which formats any argument.
std::string PrintfFormat(std::string_view format);

template <typename... Args>
void Log(Level level, FormatAt f, const Args&... args) {
  if (!Enabled(level)) return;
  std::string message;
  try {
    message = fmt::sprintf(PrintfFormat(f.format), detail::printable(args)...);
  } catch (const std::exception& e) {
    message = std::string(f.format) + " (bad log format: " + e.what() + ")";
  }
  Write(level, f.location, message);
}

template <typename... Args>
void Info(FormatAt f, const Args&... args) {
  Log(Level::kInfo, f, args...);
}
template <typename... Args>
void Error(FormatAt f, const Args&... args) {
  Log(Level::kError, f, args...);
}
// Written only while the configuration's debug mode is on.
template <typename... Args>
void Debug(FormatAt f, const Args&... args) {
  Log(Level::kDebug, f, args...);
}

// "2025/03/02 14:05:09 " for the current local time: the prefix of log and fatal lines.
std::string TimePrefix();

}  // namespace transmuto::logger
