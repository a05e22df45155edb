/*
 * Measures what a process group holds in memory and what a folder holds on disk, and formats sizes
 * for people to read. Each group member is tested through memberBytes, which reads the member's
 * group from /proc/<pid>/stat and then counts resident pages or the PSS from smaps_rollup.
 * GroupMemoryMeter keeps a call count and the last full scan's strays between calls, and merges
 * them with a walk of the leader's descendants.
 */
#include "backend/utils/ResourceUsage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace transmuto {

namespace {

// Reads a small /proc file whole into `buf`; returns the length, or -1.
ssize_t readSmall(const std::string& path, char* buf, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  // Stops one byte short so the NUL at buf[got] always fits; a longer file is cut at size-1 bytes.
  while (got + 1 < size) {
    const ssize_t n = ::read(fd, buf + got, size - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[got] = '\0';
  return static_cast<ssize_t>(got);
}

// From /proc/<pid>/stat: the process group (field 5) and the resident pages (field 24). The
// command name (field 2) may hold spaces and parentheses, so fields are counted after its last
// ')'.
bool statGroupAndPages(const std::string& pid, pid_t* group, std::uint64_t* pages) {
  char buf[1024];
  if (readSmall("/proc/" + pid + "/stat", buf, sizeof buf) <= 0) return false;
  // Searches for the last ')', so a command name such as "a) b" cannot shift the field count.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  ++p;
  // p now points at " <state> <ppid> <pgrp> ..."; field 3 is the state.
  int field = 2;
  // Counting starts at 2 (the command), so the first token after ')' is field 3. Text that ends
  // before field 24 makes the pid count as no member.
  while (*p != '\0' && field < 24) {
    while (*p == ' ') ++p;
    ++field;
    if (field == 5) *group = static_cast<pid_t>(std::strtol(p, nullptr, 10));
    if (field == 24) {
      *pages = std::strtoull(p, nullptr, 10);
      return true;
    }
    while (*p != '\0' && *p != ' ') ++p;
  }
  return false;
}

std::uint64_t proportionalBytes(const std::string& pid) {
  char buf[4096];
  if (readSmall("/proc/" + pid + "/smaps_rollup", buf, sizeof buf) <= 0) return 0;
  const char* line = std::strstr(buf, "\nPss:");
  if (line == nullptr) return 0;
  // Pss is given in kB, and strtoull skips the spaces after "\nPss:"; "Pss:   1200 kB" gives
  // 1228800 bytes.
  return std::strtoull(line + 5, nullptr, 10) * 1024;
}

// The memory of `pid` when it is a member of `group`; nothing otherwise.
std::optional<std::uint64_t> memberBytes(const std::string& pid, pid_t group, bool proportional) {
  static const std::uint64_t kPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  pid_t member = 0;
  std::uint64_t pages = 0;
  if (!statGroupAndPages(pid, &member, &pages) || member != group) return std::nullopt;
  return proportional ? proportionalBytes(pid) : pages * kPage;
}

// The members of `group` found in all of /proc.
std::vector<pid_t> scanGroup(pid_t group) {
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = ::readdir(proc)) {
    // Only entries that start with a digit from 1 to 9 are process directories; "self" and the
    // others are skipped.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    // Passes false, so the membership test reads only stat and never walks page tables through
    // smaps_rollup.
    if (memberBytes(entry->d_name, group, false)) {
      members.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
  }
  ::closedir(proc);
  return members;
}

// Appends the children of every thread of `pid` to `out`.
void childrenOf(pid_t pid, std::vector<pid_t>& out) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  char buf[4096];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (readSmall(tasks + "/" + entry->d_name + "/children", buf, sizeof buf) <= 0) continue;
    for (char* p = buf; *p != '\0';) {
      char* end = nullptr;
      const long child = std::strtol(p, &end, 10);
      // strtol skips the spaces between pids, and the loop stops once nothing more parses.
      if (end == p) break;
      out.push_back(static_cast<pid_t>(child));
      p = end;
    }
  }
  ::closedir(dir);
}

}  // namespace

std::uint64_t GroupMemoryBytes(pid_t group, bool proportional) {
  std::uint64_t total = 0;
  for (const pid_t pid : scanGroup(group)) {
    total += memberBytes(std::to_string(pid), group, proportional).value_or(0);
  }
  return total;
}

std::uint64_t GroupMemoryMeter::Bytes(bool proportional) {
  std::vector<pid_t> found = {group_};
  // found grows while it is being walked, so each child that is appended is expanded in turn; the
  // cap bounds the walk.
  for (std::size_t i = 0; i < found.size() && found.size() < 100000; ++i) childrenOf(found[i], found);
  // measures_ starts at 0, so the first call and every tenth call after it rescan /proc; the calls
  // in between reuse strays_.
  if (measures_++ % kFullScanEvery == 0) strays_ = scanGroup(group_);
  found.insert(found.end(), strays_.begin(), strays_.end());
  // Removes pids found both in the tree and among the strays, so no pid is counted twice.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::uint64_t total = 0;
  for (const pid_t pid : found) {
    total += memberBytes(std::to_string(pid), group_, proportional).value_or(0);
  }
  return total;
}

std::uint64_t FolderDiskBytes(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      // st_blocks counts 512-byte units whatever the file system's block size.
      total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  }
  return total;
}

std::string FormatByteSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  double value = static_cast<double>(bytes);
  // 1610612736 bytes is divided three times to 1.5 in GiB; TiB is the largest unit.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Whole values print without decimals: 2147483648 gives "2 GiB", while 1.5 GiB prints as "1.5
  // GiB".
  if (unit == 0 || value == static_cast<double>(static_cast<std::uint64_t>(value))) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value),
                  kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  // Signal 0 only tests whether the process exists; EPERM means it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace transmuto
