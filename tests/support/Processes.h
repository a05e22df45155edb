#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace transmuto::testing {

// True when `pid` no longer runs: gone, or a zombie waiting to be reaped.
bool ProcessGone(pid_t pid);
// Waits up to five seconds for ProcessGone; the answer at the end.
bool WaitUntilGone(pid_t pid);
// The live (not zombie) processes whose process group is `pgid`.
std::vector<pid_t> LiveGroupMembers(pid_t pgid);
// Waits up to five seconds for LiveGroupMembers(pgid) to be empty; the answer at the end.
bool WaitUntilGroupEmpty(pid_t pgid);
// The parent of a live process, or -1.
pid_t ParentOf(pid_t pid);
// The targets of a process's open descriptors ("pipe:[123]", "/dev/null"), by number.
std::map<int, std::string> OpenDescriptors(pid_t pid);

// The id of a process that has ended and been reaped (one this test forked), so it names no
// running process.
pid_t EndedProcessId();

// Writes an executable shell script `name` holding `body` (after a "#!/bin/sh" line) in `dir`
// and returns its path.
std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body);

// Reads a whole number from a file, waiting up to five seconds for the file to hold one (a
// script writes it); -1 when it never does.
long WaitForNumberInFile(const std::string& path);

// Waits up to five seconds for `pid` to run the program named `comm` (its /proc comm, e.g. after
// a script's `exec`); whether it does at the end.
bool WaitUntilRunning(pid_t pid, const std::string& comm);

// The descriptors `pid` holds once it holds `count` of them, waiting up to five seconds (a
// forked child closes what it inherited when it first runs); what it holds at the end otherwise.
std::map<int, std::string> WaitForDescriptorCount(pid_t pid, std::size_t count);

}  // namespace transmuto::testing
