#include "backend/utils/GroupGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace transmuto {

namespace {

// The lifeline's two ends, made on first use and held until the program exits.
struct Lifeline {
  int read = -1;
  int write = -1;
  int error = 0;
};

const Lifeline& lifeline() {
  static const Lifeline line = [] {
    Lifeline l;
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) {
      l.error = errno;
    } else {
      l.read = fd[0];
      l.write = fd[1];
    }
    return l;
  }();
  return line;
}

// Closes every descriptor but `keep`. Only system calls: this runs between fork and _exit in
// a copy of a threaded program.
void closeAllBut(int keep) {
  if (keep > 0 && ::syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) != 0) {
    for (int fd = 0; fd < keep; ++fd) ::close(fd);
  }
  if (::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0) {
    struct rlimit lim {};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                           ? lim.rlim_cur
                           : 65536;
    for (rlim_t fd = static_cast<rlim_t>(keep) + 1; fd < top; ++fd) {
      ::close(static_cast<int>(fd));
    }
  }
}

// The guard's whole life. It inherits a fully blocked signal mask from StartGroupGuard and
// keeps it: only SIGKILL ends it, or the lifeline's end.
[[noreturn]] void guardMain(pid_t group, int readFd) {
  if (::setpgid(0, group) != 0) ::_exit(1);
  closeAllBut(readFd);
  char byte;
  ssize_t got;
  while ((got = ::read(readFd, &byte, 1)) != 0) {
    if (got < 0 && errno != EINTR) break;
  }
  // End-of-file: the program is gone. This process is in the group, so the group's id cannot
  // have been taken by another one.
  if (got == 0) ::kill(0, SIGKILL);
  ::_exit(1);
}

}  // namespace

pid_t StartGroupGuard(pid_t group) {
  const Lifeline& line = lifeline();
  if (line.read < 0) {
    errno = line.error;
    return -1;
  }
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t guard = ::fork();
  if (guard == 0) guardMain(group, line.read);
  int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (guard < 0) {
    errno = err;
    return -1;
  }
  // Also done by the guard; whichever runs first moves it. Once this returns the guard is a
  // member, so a kill of the group reaches it.
  if (::setpgid(guard, group) != 0) {
    err = errno;
    ::kill(guard, SIGKILL);
    while (::waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = err;
    return -1;
  }
  return guard;
}

}  // namespace transmuto
