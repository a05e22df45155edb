#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// One outside program. The two records live for the whole process and are read-only, so any
// thread may use them.
struct ExternalTool {
  std::string Name;                      // "FFmpeg", "Calibre": used in log lines
  std::string ExecutableName;            // bare name (searched on PATH) or a full path
  std::vector<std::string> VersionArgs;  // "-version" / "--version"
  std::vector<std::string> CheckArgs;    // kept in the record; nothing reads it
};

// ExecutableName = findBundledExecutable("ffmpeg"), worked out once, on the first call.
const ExternalTool& FFmpegTool();
// ExecutableName = "ebook-convert", looked up on PATH only.
const ExternalTool& CalibreTool();

// The first of <dir>/binaries/linux/<name>, <dir>/binaries/<name> and <dir>/<name> that exists,
// where <dir> holds the running executable; else the bare name (found on PATH when started).
std::string findBundledExecutable(const std::string& base_name);
// The same search in a given directory (what findBundledExecutable does with the program's).
std::string findBundledExecutableIn(const std::string& dir, const std::string& base_name);

// A bare name: found in an absolute PATH directory. A path: that file exists, or a program of
// its file name is on PATH. Looks again on every call.
bool IsInstalled(const ExternalTool& tool);
// The first line of what the tool prints for VersionArgs, trimmed. Bounded by 30 seconds and by
// `ctx` when given. Error: "failed to get version: <reason>".
ErrorOr<std::string> GetVersion(const ExternalTool& tool, const ContextPtr& ctx = nullptr);

// Extra settings of one run; the defaults are what a plain run does.
struct ExecSettings {
  std::string workingDir;             // empty: the program's own current directory
  std::vector<std::string> extraEnv;  // "NAME=value" entries added to the inherited environment
  // Execute only: each whole line of standard output (without its line break) as it arrives,
  // on the calling thread; the output is still returned whole.
  std::function<void(std::string_view line)> onStdoutLine;
};

// Runs the tool and returns its standard output. timeout zero means 300 s. The run ends when
// ctx ends or the time-out passes (the child and everything it started are killed). Errors:
// "command timeout after 5m0s" (naming this call's limit), "command failed: <standard error,
// or the start or exit failure when that is empty>".
ErrorOr<std::string> Execute(const ExternalTool& tool, const ContextPtr& ctx,
                             const std::vector<std::string>& args, std::chrono::seconds timeout,
                             const ExecSettings& settings = {});

// Runs the tool, feeding each chunk (at most 1024 bytes) of its standard error to onOutput
// (may be empty) on the calling thread; standard output is discarded. timeout zero means 300 s.
// Errors: "command timeout after ...", "failed to start command: <reason>", "command failed:
// exit status N\nOutput: <standard error>" ("command failed: exit status N" when it wrote
// nothing).
Error ExecuteWithProgress(const ExternalTool& tool, const ContextPtr& ctx,
                          const std::vector<std::string>& args, std::chrono::seconds timeout,
                          const std::function<void(std::string_view)>& onOutput,
                          const ExecSettings& settings = {});

// Probes both tools once at start-up and logs what it finds; keys "ffmpeg", "calibre". Ending
// `ctx` stops a version probe that is still running.
std::map<std::string, bool> CheckAllTools(const ContextPtr& ctx = nullptr);

// For the page and `transmuto-cli tools`: installed, version (first line) and resolved path;
// version and path are empty when the tool is missing.
struct ToolStatus {
  bool installed = false;
  std::string version;
  std::string path;
};
ToolStatus GetToolStatus(const ExternalTool& tool);

// A whole number of seconds written as "1h2m3s", leading zero units left out ("5m0s", "45s",
// "0s").
std::string FormatDuration(std::chrono::seconds d);

}  // namespace transmuto
