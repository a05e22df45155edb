#pragma once

#include <chrono>
#include <cstdint>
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

// The resource policy of every outside program run here. Each run is held to:
//  - a memory ceiling for the program's whole process group (whatever it starts counts too):
//    kDefaultMemoryLimit unless the caller gives a lower one that suffices for its work;
//  - when the caller gives the run a private folder, a ceiling for the disk space its files
//    there take: DiskLimitFor(the input's size) unless set otherwise;
//  - its time limit (the call's time-out, and the caller's context).
// Crossing a ceiling ends the whole group and fails the run with a coded error
// (ERR_TOOL_MEMORY_LIMIT or ERR_TOOL_DISK_LIMIT, parameter "limit" such as "2 GiB"; text "the
// program needed more than 2 GiB of memory: ERR_TOOL_MEMORY_LIMIT"). The ceilings are watched
// by sampling (see ChildProcess.h); there is deliberately no address-space limit, which programs that map far
// more than they use (Calibre's PDF output renders with Chromium) cannot run under.
inline constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{2} << 30;

// The default ceiling for a private folder: ten times the input plus 256 MiB.
std::uint64_t DiskLimitFor(std::uint64_t inputBytes);

// Extra settings of one run; the defaults are what a plain run does.
struct ExecSettings {
  std::string workingDir;  // empty: the program's own current directory
  // "NAME=value" entries that replace (or add to) the inherited environment.
  std::vector<std::string> extraEnv;
  std::uint64_t memoryLimit = kDefaultMemoryLimit;
  std::string privateFolder;    // empty: no disk ceiling
  std::uint64_t diskLimit = 0;  // for privateFolder; 0 = DiskLimitFor(0)
  // Execute only: each whole line of standard output (without its line break) as it arrives,
  // on the calling thread; the output is still returned whole.
  std::function<void(std::string_view line)> onStdoutLine;
};

// How a run fails. The error's text stays short (never the program's output); the coded error
// inside names the tool's failure for the person, and the program's output, the last 64 KiB of
// its standard error (of its standard output when it wrote nothing there), rides along as the
// error's Details() for the log:
//  - exited with a failure: "command failed: exit status N" wrapping ERR_FFMPEG_FAILED,
//    ERR_CALIBRE_FAILED or ERR_TOOL_FAILED ("tool") with "cause", the line of its output that
//    says why (ToolOutput.h), or the exit status when it said nothing;
//  - ran past the limit: "command timeout after 5m0s" (naming this call's limit) wrapping
//    ERR_TOOL_TIMEOUT ("tool", "limit");
//  - could not start: "command failed" / "failed to start command" wrapping
//    ERR_TOOL_START_FAILED ("tool", "reason");
//  - ended because ctx ended (a cancelled task): the plain "command failed: signal: killed".

// Runs the tool and returns its standard output. timeout zero means 300 s. The run ends when
// ctx ends, the time-out passes or a ceiling is crossed (the child and everything it started
// are killed); a crossed ceiling fails with its coded error (see the policy above).
ErrorOr<std::string> Execute(const ExternalTool& tool, const ContextPtr& ctx,
                             const std::vector<std::string>& args, std::chrono::seconds timeout,
                             const ExecSettings& settings = {});

// Runs the tool, feeding each chunk (at most 1024 bytes) of its standard error to onOutput
// (may be empty) on the calling thread; standard output is discarded. timeout zero means 300 s.
// Errors as for Execute.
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
