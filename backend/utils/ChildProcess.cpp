#include "backend/utils/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace transmuto {

namespace {

constexpr std::size_t kMaxErrorText = 64 * 1024;

Error sysError(const std::string& what) { return Error::Make(what + ": " + std::strerror(errno)); }

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string SelfExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

ErrorOr<ChildOutcome> RunChildProcess(const ContextPtr& ctx, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv,
                                      const std::function<Error(std::string_view)>& onStdout) {
  if (Error err = ctx->Err()) return err;
  Pipe out, errPipe;
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(errPipe.fd, O_CLOEXEC) != 0) {
    return sysError("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe.fd[1], 2);

  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return sysError("start " + program);
  }
  out.closeEnd(1);
  errPipe.closeEnd(1);

  ChildOutcome outcome;
  Error failure;
  std::vector<char> buf(1 << 16);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    if (ctx->Done()) {
      failure = ctx->Err();
      break;
    }
    pollfd fds[2] = {{outOpen ? out.fd[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe.fd[0] : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, 100);
    if (n < 0 && errno != EINTR) {
      failure = sysError("poll");
      break;
    }
    if (n <= 0) continue;
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(out.fd[0], buf.data(), buf.size());
      if (got > 0) {
        if (Error err = onStdout(std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
          failure = err;
          break;
        }
      } else if (got == 0 || errno != EINTR) {
        outOpen = false;
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(errPipe.fd[0], buf.data(), buf.size());
      if (got > 0) {
        const std::size_t room = kMaxErrorText - std::min(kMaxErrorText, outcome.errorText.size());
        outcome.errorText.append(buf.data(), std::min(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        errOpen = false;
      }
    }
  }
  if (failure) {
    ::kill(pid, SIGKILL);
    waitChild(pid);
    return failure;
  }
  outcome.exitCode = waitChild(pid);
  return outcome;
}

}  // namespace transmuto
