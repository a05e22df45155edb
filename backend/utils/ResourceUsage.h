#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace transmuto {

// What a process group holds in memory: the sum over its live members (found in /proc by their
// process group id). `proportional` counts each shared page once across the processes that share
// it (PSS, from /proc/<pid>/smaps_rollup), which costs a walk of each process's page tables;
// otherwise the resident set sizes (RSS, from /proc/<pid>/stat) are summed, which is cheap but
// counts a page that several members share in each of them.
std::uint64_t GroupMemoryBytes(pid_t group, bool proportional);

// The same measure taken again and again over one run, cheaply: members are found by walking
// the descendants of the group's leader (its pid is the group id) through
// /proc/<pid>/task/<tid>/children, a few reads; every kFullScanEvery-th measure scans all of
// /proc as GroupMemoryBytes does, which also finds members that left the leader's tree (orphans
// adopted by init or a subreaper), and those are looked at again by the walks that follow.
class GroupMemoryMeter {
 public:
  static constexpr int kFullScanEvery = 10;
  explicit GroupMemoryMeter(pid_t group) : group_(group) {}
  std::uint64_t Bytes(bool proportional);

 private:
  pid_t group_;
  int measures_ = 0;
  std::vector<pid_t> strays_;
};

// The disk space the files below `folder` take (allocated blocks, links not followed); 0 when
// the folder cannot be read.
std::uint64_t FolderDiskBytes(const std::string& folder);

// A size as people read it: "2 GiB", "512 MiB", "1.5 GiB", "300 KiB", "17 bytes".
std::string FormatByteSize(std::uint64_t bytes);

// True when a process of that id exists (also one of another user, which this program may not
// signal). The program's own id counts as running.
bool ProcessRuns(long pid);

}  // namespace transmuto
