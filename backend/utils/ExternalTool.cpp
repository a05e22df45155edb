/*
 * Starts the external converters (FFmpeg, Calibre) as child processes. Each start resolves the
 * program from the tool's recorded path, or from its file name on PATH, and runs it under a child
 * context limited by a timeout. That context is always cancelled when the call returns. Execute
 * returns standard output; ExecuteWithProgress streams standard error to a callback. Both turn a
 * deadline into "command timeout after <duration>" and otherwise report the child's error output
 * or exit status. The status helpers combine IsInstalled, LookPath and a version probe.
 */
#include "backend/utils/ExternalTool.h"

#include <filesystem>

#include "backend/utils/ChildProcess.h"
#include "backend/utils/Logger.h"

namespace transmuto {

namespace {

using namespace std::chrono_literals;

constexpr auto kDefaultTimeout = 300s;
// The version probe has no limit of its own to honour; a tool that hangs on "-version" must
// still not hold start-up for ever.
constexpr auto kVersionTimeout = 30s;
// The largest piece of standard error handed to the output callback.
constexpr std::size_t kOutputChunk = 1024;

std::chrono::seconds effectiveLimit(std::chrono::seconds timeout) {
  // A timeout of zero means no limit was given, so the five-minute default applies.
  return timeout.count() == 0 ? std::chrono::seconds(kDefaultTimeout) : timeout;
}

// Ends the child context when the run returns, whichever way it returns.
struct ReleaseOnExit {
  CancelFunc cancel;
  // Cancelling releases the child context's resources and its deadline; it runs on every return
  // path, early ones included.
  ~ReleaseOnExit() { cancel(); }
};

bool isBareName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

bool pathExists(const std::string& path) {
  std::error_code ec;
  // symlink_status counts a link as present even when its target is missing, and an error code
  // makes a failing check read as absent instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// What to start: the record's path, or, when that file is gone, the program of the same file
// name on PATH (which is what made IsInstalled say yes).
std::string programFor(const ExternalTool& tool) {
  const std::string& name = tool.ExecutableName;
  // Example: "/opt/tools/ffmpeg" no longer exists, so "ffmpeg" is returned and the process start
  // searches PATH for it.
  if (isBareName(name) || pathExists(name)) return name;
  return std::filesystem::path(name).filename().string();
}

ChildSpec specFor(const ExternalTool& tool, const std::vector<std::string>& args,
                  const ExecSettings& settings) {
  ChildSpec spec;
  spec.program = programFor(tool);
  spec.args.reserve(args.size() + 1);
  // The first argument is always the recorded name, even when the program started is the PATH
  // fallback.
  spec.args.push_back(tool.ExecutableName);
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.workingDir = settings.workingDir;
  spec.extraEnv = settings.extraEnv;
  return spec;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// What a failed run reports as its start or exit failure. A run that the context ended was
// killed, and is described the way the kill shows in its exit status.
std::string failureText(const ErrorOr<ChildOutcome>& outcome) {
  if (!outcome.ok()) {
    const Error& e = outcome.error();
    // A run the context ended was killed, so it is reported with the same words a killed process's
    // exit status gives.
    return e.IsCanceled() || e.IsDeadlineExceeded() ? "signal: killed" : e.text();
  }
  return outcome->ExitText();
}

bool succeeded(const ErrorOr<ChildOutcome>& outcome) {
  // Only a started process that exited with status 0 counts; a signal or a non-zero code is a
  // failure.
  return outcome.ok() && outcome->exitCode == 0;
}

Error timeoutError(std::chrono::seconds limit) {
  return Error::Make("command timeout after " + FormatDuration(limit));
}

}  // namespace

std::string FormatDuration(std::chrono::seconds d) {
  long long s = d.count();
  if (s == 0) return "0s";
  std::string out = s < 0 ? "-" : "";
  if (s < 0) s = -s;
  // Example: 3725 seconds gives h=1, m=2, sec=5, so "1h2m5s". Minutes are printed whenever hours
  // are, so 3600 gives "1h0m0s"; 65 gives "1m5s".
  const long long h = s / 3600, m = (s / 60) % 60, sec = s % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + std::to_string(sec) + "s";
}

std::string findBundledExecutableIn(const std::string& dir, const std::string& base_name) {
  namespace fs = std::filesystem;
  // Candidates are tried in this order; if none exists, the bare name is returned so PATH is
  // searched.
  for (const fs::path& candidate :
       {fs::path(dir) / "binaries" / "linux" / base_name, fs::path(dir) / "binaries" / base_name,
        fs::path(dir) / base_name}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
  }
  return base_name;
}

std::string findBundledExecutable(const std::string& base_name) {
  const std::string self = SelfExecutablePath();
  // When the program's own path is unknown, only PATH can find the tool.
  if (self.empty()) return base_name;
  return findBundledExecutableIn(std::filesystem::path(self).parent_path().string(), base_name);
}

const ExternalTool& FFmpegTool() {
  // The bundled path is resolved once, on the first call; a binary added later is not seen until
  // restart.
  static const ExternalTool tool{
      "FFmpeg", findBundledExecutable("ffmpeg"), {"-version"}, {"-version"}};
  return tool;
}

const ExternalTool& CalibreTool() {
  static const ExternalTool tool{"Calibre", "ebook-convert", {"--version"}, {"--version"}};
  return tool;
}

bool IsInstalled(const ExternalTool& tool) {
  const std::string& name = tool.ExecutableName;
  // A recorded path with a separator that exists is enough. Otherwise the bare name, or the file
  // name of the vanished path, must be found on PATH.
  if (!isBareName(name) && pathExists(name)) return true;
  return !LookPath(programFor(tool)).empty();
}

ErrorOr<std::string> GetVersion(const ExternalTool& tool, const ContextPtr& parent) {
  auto [ctx, cancel] =
      Context::WithTimeout(parent ? parent : Context::Background(), kVersionTimeout);
  ReleaseOnExit release{cancel};
  ChildSpec spec = specFor(tool, tool.VersionArgs, {});
  std::string out;
  spec.onStdout = [&out](std::string_view chunk) {
    out.append(chunk);
    return Error();
  };
  auto outcome = RunChildProcess(ctx, spec);
  if (!succeeded(outcome)) {
    return Error::Make("failed to get version: " + failureText(outcome));
  }
  // Only the first line of standard output counts, trimmed of whitespace; output that is all blank
  // gives an empty version, not an error.
  const std::string first = out.substr(0, out.find('\n'));
  const char* space = " \t\r\n\v\f";
  const auto begin = first.find_first_not_of(space);
  if (begin == std::string::npos) return std::string();
  return first.substr(begin, first.find_last_not_of(space) - begin + 1);
}

ErrorOr<std::string> Execute(const ExternalTool& tool, const ContextPtr& ctx,
                             const std::vector<std::string>& args, std::chrono::seconds timeout,
                             const ExecSettings& settings) {
  const auto limit = effectiveLimit(timeout);
  auto [child, cancel] = Context::WithTimeout(ctx, limit);
  ReleaseOnExit release{cancel};
  ChildSpec spec = specFor(tool, args, settings);
  std::string out, err;
  // line_start persists across chunks, so a line split between two reads is reported once, after
  // its end arrives. Carriage return and line feed both end a line, and empty pieces (such as
  // between CR and LF) are skipped. A final line with no newline is never passed on.
  std::size_t line_start = 0;
  spec.onStdout = [&](std::string_view chunk) {
    out.append(chunk);
    if (!settings.onStdoutLine) return Error();
    for (std::size_t end; (end = out.find_first_of("\r\n", line_start)) != std::string::npos;) {
      if (end > line_start)
        settings.onStdoutLine(std::string_view(out).substr(line_start, end - line_start));
      line_start = end + 1;
    }
    return Error();
  };
  spec.onStderr = [&err](std::string_view chunk) {
    err.append(chunk);
    return Error();
  };
  logger::Debug("Executing command: %s %s", tool.ExecutableName, joined(args));
  auto outcome = RunChildProcess(child, spec);
  if (succeeded(outcome)) return out;
  // Tested on the child context, so the error names the limit even though the run itself came back
  // as a kill.
  if (child->Err().IsDeadlineExceeded()) return timeoutError(limit);
  // The child's standard error is preferred as the failure text; the exit status is used only when
  // it wrote none.
  return Error::Make("command failed: " + (err.empty() ? failureText(outcome) : err));
}

Error ExecuteWithProgress(const ExternalTool& tool, const ContextPtr& ctx,
                          const std::vector<std::string>& args, std::chrono::seconds timeout,
                          const std::function<void(std::string_view)>& onOutput,
                          const ExecSettings& settings) {
  const auto limit = effectiveLimit(timeout);
  auto [child, cancel] = Context::WithTimeout(ctx, limit);
  ReleaseOnExit release{cancel};
  // A context already ended is reported before any process is started.
  if (Error ended = child->Err()) return Error::Wrap("failed to start command", ended);
  ChildSpec spec = specFor(tool, args, settings);
  // Caps each onStderr piece at 1 KiB, so progress arrives in small steps.
  spec.stderrChunk = kOutputChunk;
  std::string collected;
  spec.onStderr = [&collected, &onOutput](std::string_view chunk) {
    collected.append(chunk);
    if (onOutput) onOutput(chunk);
    return Error();
  };
  auto outcome = RunChildProcess(child, spec);
  if (succeeded(outcome)) return {};
  // Cancellation and deadline are told apart from a failure to start, which is wrapped with its
  // cause kept so callers can inspect it.
  const bool ended =
      !outcome.ok() && (outcome.error().IsCanceled() || outcome.error().IsDeadlineExceeded());
  if (!outcome.ok() && !ended) return Error::Wrap("failed to start command", outcome.error());
  if (child->Err().IsDeadlineExceeded()) return timeoutError(limit);
  const std::string exitText = failureText(outcome);
  if (collected.empty()) return Error::Make("command failed: " + exitText);
  logger::Info("%s command failed with output: %s", tool.Name, collected);
  // The full standard error is logged and appended to the returned text after a newline, so
  // DescribeError shows only the first line.
  return Error::Make("command failed: " + exitText + "\nOutput: " + collected);
}

std::map<std::string, bool> CheckAllTools(const ContextPtr& ctx) {
  // std::map iterates by key, so "calibre" is checked before "ffmpeg".
  const std::map<std::string, const ExternalTool*> tools = {{"ffmpeg", &FFmpegTool()},
                                                            {"calibre", &CalibreTool()}};
  std::map<std::string, bool> result;
  for (const auto& [key, tool] : tools) {
    const bool installed = IsInstalled(*tool);
    result[key] = installed;
    if (!installed) {
      logger::Info("%s is not installed", tool->Name);
      continue;
    }
    // A failed version probe is only logged; the result records installation alone.
    auto version = GetVersion(*tool, ctx);
    if (version.ok()) {
      logger::Info("%s is installed: %s", tool->Name, *version);
    } else {
      logger::Info("%s is installed but version check failed", tool->Name);
    }
  }
  return result;
}

ToolStatus GetToolStatus(const ExternalTool& tool) {
  ToolStatus status;
  status.installed = IsInstalled(tool);
  if (!status.installed) return status;
  const std::string program = programFor(tool);
  // A bare name is resolved to its full path through PATH; a path that exists is reported as
  // recorded.
  status.path = isBareName(program) ? LookPath(program) : program;
  auto version = GetVersion(tool);
  // A failed version probe leaves the version empty but the tool still counts as installed.
  if (version.ok()) status.version = *version;
  return status;
}

}  // namespace transmuto
