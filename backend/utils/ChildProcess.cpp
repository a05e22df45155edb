#include "backend/utils/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "backend/utils/CodedError.h"
#include "backend/utils/GroupGuard.h"
#include "backend/utils/ResourceUsage.h"

extern char** environ;

namespace transmuto {

namespace {

constexpr std::size_t kMaxErrorText = 64 * 1024;
constexpr std::size_t kStdoutChunk = 64 * 1024;
// After the child has exited and its group has been killed, what is still in the pipes is read
// for at most this long (a process that left the group could hold a pipe open for ever).
constexpr auto kDrainLimit = std::chrono::seconds(2);

Error sysError(const std::string& what, int err) {
  return Error::Make(what + ": " + std::strerror(err));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    read.reset(fd[0]);
    write.reset(fd[1]);
    return true;
  }
};

// Wakes the polling thread when the run's context ends. Shared with the context's callback, so
// the descriptor stays valid even if the callback runs while the run is returning.
struct Waker {
  Fd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd.get(), &one, sizeof one);
  }
};

// write() that cannot end the program with SIGPIPE when the reading end is gone (a child that
// failed before reading exits at once): SIGPIPE is blocked for this thread during the call, and
// the one the call raised, which is pending on this thread, is taken away before the old mask
// comes back. The caller sees EPIPE instead.
ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipeOnly, old, pending;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !alreadyPending) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// What the child reports through the status pipe when it cannot run the program.
enum ChildStage : int { kStageSetup = 0, kStageChdir = 1, kStageExec = 2 };

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls
// are allowed, since other threads of the parent may hold locks (malloc's among them).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingDir = nullptr;
  pid_t parent = 0;
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1, statusFd = -1;
  // One byte arrives here once the group's guard is in place; end-of-file without it means
  // the parent gave up (or died), and the program is not run.
  int goFd = -1;
};

[[noreturn]] void childFail(const ChildPlan& plan, int stage) {
  const std::array<int, 2> report{stage, errno};
  [[maybe_unused]] ssize_t n = ::write(plan.statusFd, report.data(), sizeof report);
  ::_exit(127);
}

// Puts `from` on descriptor `to` (0, 1 or 2) without clobbering another source that happens to
// sit on a low descriptor: it is first copied above them.
bool placeFd(int from, int to) {
  const int high = ::fcntl(from, F_DUPFD_CLOEXEC, 10);
  return high >= 0 && ::dup2(high, to) == to;
}

[[noreturn]] void childMain(const ChildPlan& plan) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the line above took effect.
  if (::getppid() != plan.parent) ::_exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  const int in = ::fcntl(plan.stdinFd, F_DUPFD_CLOEXEC, 10);
  const int out = ::fcntl(plan.stdoutFd, F_DUPFD_CLOEXEC, 10);
  const int err = ::fcntl(plan.stderrFd, F_DUPFD_CLOEXEC, 10);
  if (in < 0 || out < 0 || err < 0 || !placeFd(in, 0) || !placeFd(out, 1) || !placeFd(err, 2)) {
    childFail(plan, kStageSetup);
  }
  if (plan.workingDir != nullptr && ::chdir(plan.workingDir) != 0) childFail(plan, kStageChdir);
  char go = 0;
  ssize_t got;
  while ((got = ::read(plan.goFd, &go, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  childFail(plan, kStageExec);
}

ErrorOr<std::string> resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(program, ec);
    return ec ? program : abs.string();
  }
  std::string found = LookPath(program);
  if (found.empty()) {
    return Error::Make("exec: \"" + program + "\": executable file not found in $PATH");
  }
  return found;
}

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int statusWait(pid_t pid, ChildOutcome* outcome) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (outcome != nullptr) {
    outcome->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome->termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return status;
}

void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // in case it had not yet made its own group
}

// Kills and reaps a group's guard; the group kill has normally ended it already.
void endGuard(pid_t guard) {
  ::kill(guard, SIGKILL);
  while (::waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// True once the child has exited; it is left unreaped (a zombie), so its pid, which is also its
// group's id, cannot be taken by another process while the group is killed.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Holds a run to its ChildLimits: sample() is called between reads and answers with the error of
// the first ceiling passed.
class Watchdog {
 public:
  Watchdog(pid_t group, const ChildLimits& limits) : meter_(group), limits_(limits) {}
  bool active() const {
    return limits_.memoryBytes > 0 || (limits_.diskBytes > 0 && !limits_.diskFolder.empty());
  }
  // Milliseconds until the next sample is due (for poll), or -1 when there is nothing to watch.
  int msUntilDue() const {
    if (!active()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        next_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }
  Error sample() {
    const auto now = std::chrono::steady_clock::now();
    if (!active() || now < next_) return {};
    next_ = now + ChildLimits::kSampleInterval;
    // The cheap sum first; shared pages only make it larger, so below the ceiling it settles it.
    if (limits_.memoryBytes > 0 && meter_.Bytes(false) > limits_.memoryBytes &&
        meter_.Bytes(true) > limits_.memoryBytes) {
      const std::string limit = FormatByteSize(limits_.memoryBytes);
      return SentencedError("the program needed more than " + limit + " of memory",
                        kToolMemoryLimit, {{"limit", limit}});
    }
    if (limits_.diskBytes > 0 && !limits_.diskFolder.empty() &&
        FolderDiskBytes(limits_.diskFolder) > limits_.diskBytes) {
      const std::string limit = FormatByteSize(limits_.diskBytes);
      return SentencedError("the program wrote more than " + limit + " of temporary files",
                        kToolDiskLimit, {{"limit", limit}});
    }
    return {};
  }

 private:
  GroupMemoryMeter meter_;
  const ChildLimits& limits_;
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

// One output pipe of the child, read until it ends.
struct Stream {
  Fd fd;
  std::size_t chunk = 0;
  std::function<Error(std::string_view)> sink;
  bool open() const { return fd.get() >= 0; }
  // Reads once; returns the sink's error.
  Error pump(std::vector<char>& buf) {
    const ssize_t got = ::read(fd.get(), buf.data(), chunk);
    if (got > 0) return sink(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
    return {};
  }
};

// Reads both streams until they end, watching the context, the child's exit and its ceilings.
// Returns the first failure (context, callback or ceiling); the child is still unreaped either
// way.
Error superviseChild(const ContextPtr& ctx, pid_t pid, Stream& out, Stream& err,
                     const ChildLimits& limits) {
  Watchdog watchdog(pid, limits);
  auto waker = std::make_shared<Waker>();
  const std::uint64_t callback = ctx->OnDone([waker] { waker->wake(); });
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::vector<char> buf(std::max(out.chunk, err.chunk));
  bool exited = false;
  std::chrono::steady_clock::time_point drainUntil;
  Error failure;
  while (!failure) {
    if (ctx->Done()) {
      failure = ctx->Err();
      break;
    }
    if (!exited) {
      failure = watchdog.sample();
      if (failure) break;
    }
    if (!exited && hasExited(pid)) {
      exited = true;
      killGroup(pid);
      drainUntil = std::chrono::steady_clock::now() + kDrainLimit;
    }
    if (exited && (!(out.open() || err.open()) || std::chrono::steady_clock::now() > drainUntil)) {
      break;
    }
    std::array<pollfd, 4> fds{{{out.fd.get(), POLLIN, 0},
                               {err.fd.get(), POLLIN, 0},
                               {waker->fd.get(), POLLIN, 0},
                               {exited ? -1 : pidfd.get(), POLLIN, 0}}};
    // Without a process descriptor (older kernels) the exit is noticed by looking again.
    int timeoutMs = exited || pidfd.get() < 0 ? 100 : -1;
    if (!exited && watchdog.active()) {
      timeoutMs = timeoutMs < 0 ? watchdog.msUntilDue() : std::min(timeoutMs, watchdog.msUntilDue());
    }
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR) {
      failure = sysError("poll", errno);
      break;
    }
    if (n <= 0) continue;
    if (fds[0].revents != 0) failure = out.pump(buf);
    if (!failure && fds[1].revents != 0) failure = err.pump(buf);
  }
  ctx->RemoveCallback(callback);
  return failure;
}

}  // namespace

std::string ChildOutcome::ExitText() const {
  if (exitCode >= 0) return "exit status " + std::to_string(exitCode);
  const char* d = ::sigdescr_np(termSignal);
  std::string name = d != nullptr ? d : "signal " + std::to_string(termSignal);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return "signal: " + name;
}

std::string LookPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

std::vector<std::string> MergeEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& extra) {
  const auto nameOf = [](const std::string& entry) {
    return std::string_view(entry).substr(0, entry.find('='));
  };
  std::vector<std::string> env;
  env.reserve(base.size() + extra.size());
  const auto place = [&](const std::string& entry) {
    for (auto& existing : env) {
      if (nameOf(existing) == nameOf(entry)) {
        existing = entry;
        return;
      }
    }
    env.push_back(entry);
  };
  for (const auto& entry : base) place(entry);
  for (const auto& entry : extra) place(entry);
  return env;
}

std::string SelfExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

ErrorOr<ChildOutcome> RunChildProcess(const ContextPtr& ctx, const ChildSpec& spec) {
  if (Error err = ctx->Err()) return err;
  auto path = resolveProgram(spec.program);
  if (!path.ok()) return path.error();

  std::vector<std::string> inherited;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) inherited.emplace_back(*e);
  const std::vector<std::string> env = MergeEnvironment(inherited, spec.extraEnv);
  std::vector<char*> argv = cStrings(spec.args), envp = cStrings(env);

  Pipe outPipe, errPipe, status, go;
  Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull.get() < 0) return sysError("open /dev/null", errno);
  if ((spec.onStdout && !outPipe.open()) || !errPipe.open() || !status.open() ||
      !go.open()) {
    return sysError("pipe", errno);
  }
  ChildPlan plan;
  plan.path = path->c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.workingDir = spec.workingDir.empty() ? nullptr : spec.workingDir.c_str();
  plan.parent = ::getpid();
  plan.stdinFd = devNull.get();
  plan.stdoutFd = spec.onStdout ? outPipe.write.get() : devNull.get();
  plan.stderrFd = errPipe.write.get();
  plan.statusFd = status.write.get();
  plan.goFd = go.read.get();

  // No signal handler of this program may run in the child between fork and exec.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) childMain(plan);
  const int forkErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return sysError("fork", forkErrno);
  ::setpgid(pid, pid);  // also done by the child; whichever runs first makes the group
  outPipe.write.reset();
  errPipe.write.reset();
  status.write.reset();
  go.read.reset();

  // The child waits for the guard before it runs the program, so nothing the program starts
  // can escape it.
  const pid_t guard = StartGroupGuard(pid);
  if (guard < 0) {
    const int guardErrno = errno;
    killGroup(pid);
    statusWait(pid, nullptr);
    return sysError("start group guard", guardErrno);
  }
  const char goByte = 1;
  // A child that could not set itself up has already exited; its report follows below.
  [[maybe_unused]] ssize_t sent = writeWithoutSigpipe(go.write.get(), &goByte, 1);
  go.write.reset();

  std::array<int, 2> report{};
  ssize_t got;
  while ((got = ::read(status.read.get(), report.data(), sizeof report)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof report)) {
    statusWait(pid, nullptr);
    endGuard(guard);
    const char* what = report[0] == kStageChdir  ? "chdir "
                       : report[0] == kStageExec ? "exec "
                                                 : "start ";
    const std::string subject = report[0] == kStageChdir ? spec.workingDir : spec.program;
    return sysError(what + subject, report[1]);
  }

  ChildOutcome outcome;
  Stream out{std::move(outPipe.read), kStdoutChunk, spec.onStdout};
  Stream err{std::move(errPipe.read), std::max<std::size_t>(1, spec.stderrChunk), spec.onStderr};
  if (!err.sink) {
    err.sink = [&outcome](std::string_view chunk) {
      const std::size_t room = kMaxErrorText - std::min(kMaxErrorText, outcome.errorText.size());
      outcome.errorText.append(chunk.substr(0, room));
      return Error();
    };
  }
  Error failure = superviseChild(ctx, pid, out, err, spec.limits);
  killGroup(pid);
  statusWait(pid, &outcome);
  endGuard(guard);
  if (failure) return failure;
  return outcome;
}

}  // namespace transmuto
