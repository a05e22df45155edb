#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

struct ChildOutcome {
  int exitCode = -1;      // the child's exit status; -1 when a signal ended it
  std::string errorText;  // what it wrote on standard error (at most 64 KiB)
};

// Runs `program` with `args` (argv[0] included) and the current environment plus `extraEnv`
// ("NAME=value" entries), standard input from /dev/null. Every chunk the child writes to
// standard output goes to `onStdout`; returning an error from it kills the child and ends the
// run with that error. When `ctx` ends first, the child is killed and ctx's error is returned.
ErrorOr<ChildOutcome> RunChildProcess(const ContextPtr& ctx, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv,
                                      const std::function<Error(std::string_view)>& onStdout);

// The path of the running executable.
std::string SelfExecutablePath();

}  // namespace transmuto
