#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace transmuto::testing {

// True when `pid` no longer runs: gone, or a zombie waiting to be reaped.
bool ProcessGone(pid_t pid);
// Waits up to five seconds for ProcessGone; the answer at the end.
bool WaitUntilGone(pid_t pid);
// The live (not zombie) processes whose process group is `pgid`.
std::vector<pid_t> LiveGroupMembers(pid_t pgid);

// Writes an executable shell script `name` holding `body` (after a "#!/bin/sh" line) in `dir`
// and returns its path.
std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body);

// Reads a whole number from a file, waiting up to five seconds for the file to hold one (a
// script writes it); -1 when it never does.
long WaitForNumberInFile(const std::string& path);

}  // namespace transmuto::testing
