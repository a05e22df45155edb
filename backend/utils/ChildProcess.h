#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The one way the program starts and ends a child process. Every child:
//  - runs in a process group of its own, so that whatever it starts can be ended with it;
//  - is killed, with its whole group, when the run's context ends (cancellation or deadline),
//    when an output callback returns an error, and once it has exited (so nothing it started
//    in the background keeps running after the run returns);
//  - is killed by the kernel when the thread that started it dies, which includes any death of
//    the program, also by SIGKILL (PR_SET_PDEATHSIG). The starting thread waits inside
//    RunChildProcess for the whole life of the child, so only the program's death can trigger
//    this. What the child started in its group is then killed by the group's guard, a second
//    child of this program that sits in the group and kills it when the program dies
//    (GroupGuard.h); the program is not run before the guard is in place. A process that
//    leaves the group (setsid, setpgid) is out of reach of both kills;
//  - reads standard input from /dev/null and starts with default signal handling and an empty
//    signal mask, inheriting the environment and the current directory (unless `workingDir` is
//    set). An `extraEnv` entry replaces the inherited variable of the same name, so the child
//    sees each name once;
//  - may be held to ceilings (ChildLimits): the memory its whole process group holds and the
//    disk space taken in one folder. While it runs, the supervising thread samples both (every
//    ChildLimits::kSampleInterval); the first sample past a ceiling kills the group and ends the
//    run with a coded error (ERR_TOOL_MEMORY_LIMIT, ERR_TOOL_DISK_LIMIT, with the ceiling as
//    "limit"). Memory is the group's resident memory as /proc shows it (the cheap sum of
//    resident sets; past the ceiling it is measured again counting shared pages once), not an
//    address-space limit: programs that reserve far more address space than they touch (a
//    Chromium renderer, a JIT) run normally. A process that leaves the group is not counted.

// The codes of a run ended for crossing a ceiling (parameter "limit", such as "2 GiB").
inline constexpr const char* kToolMemoryLimit = "ERR_TOOL_MEMORY_LIMIT";
inline constexpr const char* kToolDiskLimit = "ERR_TOOL_DISK_LIMIT";

// Ceilings of one run; zero (or an empty folder) means none.
struct ChildLimits {
  std::uint64_t memoryBytes = 0;  // resident memory of the child's whole process group
  std::string diskFolder;         // a folder whose files count against diskBytes
  std::uint64_t diskBytes = 0;
  static constexpr std::chrono::milliseconds kSampleInterval{100};
};

// How to start one child and where its output goes.
struct ChildSpec {
  // A path (relative ones are taken from the current directory), or a bare name looked up in
  // the directories of PATH.
  std::string program;
  std::vector<std::string> args;      // argv, argv[0] included
  // "NAME=value" entries that replace (or add to) the inherited environment.
  std::vector<std::string> extraEnv;
  std::string workingDir;  // empty: the program's own current directory
  ChildLimits limits;
  // Each chunk the child writes to standard output; returning an error kills the child and ends
  // the run with that error. Empty: standard output goes to /dev/null.
  std::function<Error(std::string_view)> onStdout;
  // The same for standard error. Empty: standard error is kept in ChildOutcome::errorText.
  std::function<Error(std::string_view)> onStderr;
  // Largest read of standard error, so of one onStderr chunk.
  std::size_t stderrChunk = 64 * 1024;
};

struct ChildOutcome {
  int exitCode = -1;      // the child's exit status; -1 when a signal ended it
  int termSignal = 0;     // the signal that ended it, or 0
  std::string errorText;  // standard error (at most 64 KiB) when ChildSpec::onStderr is empty

  // "exit status 2" or "signal: killed", as a failed run is described.
  std::string ExitText() const;
};

// Starts the child and waits for it. Errors: a failed start ("exec: ...", "chdir ...", "pipe:
// ..."), ctx's error when ctx ends first (the child is killed), a callback's error, or a passed
// ceiling (its group is killed). A child
// that exits, with any status, is an outcome, not an error.
ErrorOr<ChildOutcome> RunChildProcess(const ContextPtr& ctx, const ChildSpec& spec);

// The older form, kept for the SVG renderer: `args` with argv[0], stdout to `onStdout`.
inline ErrorOr<ChildOutcome> RunChildProcess(
    const ContextPtr& ctx, const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extraEnv,
    const std::function<Error(std::string_view)>& onStdout) {
  ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.extraEnv = extraEnv;
  spec.onStdout = onStdout;
  return RunChildProcess(ctx, spec);
}

// The full path of the executable file `name` in the absolute directories of PATH, or empty.
// Entries that are empty or relative (the current directory) are skipped.
std::string LookPath(const std::string& name);

// The inherited environment `base` with `extra` ("NAME=value") laid over it: an entry of the
// same name is replaced in place, new names are added at the end, and a name given twice in
// `extra` keeps the last value.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& extra);

// The path of the running executable.
std::string SelfExecutablePath();

}  // namespace transmuto
