#include "backend/utils/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "backend/utils/FileUtils.h"

namespace transmuto::logger {

namespace {

// The installed log file; -1 while there is none. Writers hold the lock shared, so lines from
// several threads go out concurrently, each in one write() on an O_APPEND descriptor, which keeps
// lines whole. Installing and closing take it exclusively.
std::shared_mutex g_mu;
int g_fd = -1;
std::atomic<bool> g_debug{true};

const char* prefixOf(Level level) {
  switch (level) {
    case Level::kInfo:
      return "INFO: ";
    case Level::kError:
      return "ERROR: ";
    case Level::kDebug:
      return "DEBUG: ";
  }
  return "";
}

}  // namespace

std::string PrintfFormat(std::string_view format) {
  std::string out(format);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '%') continue;
    if (out[i + 1] == 'v' || out[i + 1] == 'w') out[i + 1] = 's';
    ++i;  // Skip the character after '%', so "%%v" stays literal.
  }
  return out;
}

std::string TimePrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

::transmuto::Error InitLogger(const std::string& file_path) {
  const int fd = ::open(file_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error::Make(SystemErrorText("open", file_path, errno));
  std::unique_lock lock(g_mu);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = fd;
  return {};
}

void SetDebugEnabled(bool enabled) { g_debug.store(enabled, std::memory_order_relaxed); }

void ShutdownLogger() {
  std::unique_lock lock(g_mu);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

bool Enabled(Level level) {
  if (level == Level::kDebug && !g_debug.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(g_mu);
  return g_fd >= 0;
}

void Write(Level level, const SourceLocation& location, const std::string& message) {
  std::string line = prefixOf(level);
  line += TimePrefix();
  line += BaseName(location.file_name());
  line += ':';
  line += std::to_string(location.line());
  line += ": ";
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::shared_lock lock(g_mu);
  if (g_fd < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(g_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace transmuto::logger
