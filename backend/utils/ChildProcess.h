#pragma once

#include <cstddef>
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
//    signal mask, inheriting the environment (plus `extraEnv`) and the current directory
//    (unless `workingDir` is set).

// How to start one child and where its output goes.
struct ChildSpec {
  // A path (relative ones are taken from the current directory), or a bare name looked up in
  // the directories of PATH.
  std::string program;
  std::vector<std::string> args;      // argv, argv[0] included
  std::vector<std::string> extraEnv;  // "NAME=value" entries added to the inherited environment
  std::string workingDir;             // empty: the program's own current directory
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
// ..."), ctx's error when ctx ends first (the child is killed), or a callback's error. A child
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

// The path of the running executable.
std::string SelfExecutablePath();

}  // namespace transmuto
