/*
 * Inspects and waits on processes through /proc for tests about child processes. readStat parses
 * the state, parent and group from a stat line, and the public checks build on it for gone tests,
 * group listing and parent lookup. waitFor polls a predicate every 10 ms for up to 5 s and backs
 * every Wait helper. The zombie ('Z') and dead ('X') states count as gone, so a child that has
 * exited but has not been reaped already reads as ended.
 */
#include "tests/support/Processes.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace transmuto::testing {

namespace {

// The state letter, parent and process group from /proc/<pid>/stat; false when the process is
// gone.
bool readStat(pid_t pid, char* state, pid_t* pgid, pid_t* parent = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  long ppid = 0, group = 0;
  // After the ')' the fields are, in order: the state letter, the parent pid and the process
  // group.
  fields >> *state >> ppid >> group;
  *pgid = static_cast<pid_t>(group);
  if (parent != nullptr) *parent = static_cast<pid_t>(ppid);
  // A missing or non-numeric field fails the stream, so a truncated line reports false.
  return static_cast<bool>(fields);
}

template <typename Pred>
bool waitFor(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    // Checks once more after the deadline, so a condition that became true during the last sleep
    // still counts.
    if (std::chrono::steady_clock::now() > until) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool ProcessGone(pid_t pid) {
  char state = 0;
  pid_t pgid = 0;
  if (!readStat(pid, &state, &pgid)) return true;
  return state == 'Z' || state == 'X';
}

bool WaitUntilGone(pid_t pid) {
  return waitFor([pid] { return ProcessGone(pid); });
}

std::vector<pid_t> LiveGroupMembers(pid_t pgid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only entries with purely numeric names are processes; names such as "self" or "cpuinfo" are
    // skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    char state = 0;
    pid_t group = 0;
    if (readStat(pid, &state, &group) && group == pgid && state != 'Z' && state != 'X') {
      out.push_back(pid);
    }
  }
  return out;
}

bool WaitUntilGroupEmpty(pid_t pgid) {
  return waitFor([pgid] { return LiveGroupMembers(pgid).empty(); });
}

pid_t ParentOf(pid_t pid) {
  char state = 0;
  pid_t pgid = 0, parent = -1;
  return readStat(pid, &state, &pgid, &parent) ? parent : -1;
}

std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(entry.path(), link_ec);
    // Descriptors closed between listing and read_symlink give an error and are left out of the
    // map.
    if (!link_ec) out[std::stoi(entry.path().filename().string())] = target.string();
  }
  return out;
}

std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  {
    std::ofstream out(path, std::ios::binary);
    out << "#!/bin/sh\n" << body << "\n";
  }
  ::chmod(path.c_str(), 0755);
  return path;
}

long WaitForNumberInFile(const std::string& path) {
  long value = -1;
  waitFor([&] {
    std::ifstream in(path);
    long v = -1;
    std::string line;
    // The line must be complete: a number cut mid-write would be wrong.
    if (std::getline(in, line) && !in.eof() && std::istringstream(line) >> v) value = v;
    // Only a positive number ends the wait. If none appears within 5 s, the function returns -1,
    // or the last complete value read.
    return value > 0;
  });
  return value;
}

bool WaitUntilRunning(pid_t pid, const std::string& comm) {
  return waitFor([&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // The comm file changes once the process execs, so this waits until the process has become the
    // named program.
    return std::getline(in, name) && name == comm;
  });
}

std::map<int, std::string> WaitForDescriptorCount(pid_t pid, std::size_t count) {
  std::map<int, std::string> fds;
  waitFor([&] {
    fds = OpenDescriptors(pid);
    // Waits for an exact count and returns the last map read, even when the count is never
    // reached.
    return fds.size() == count;
  });
  return fds;
}

// Forks a child that exits at once and reaps it, so the returned pid names a process that has
// ended and been reaped.
pid_t EndedProcessId() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace transmuto::testing
