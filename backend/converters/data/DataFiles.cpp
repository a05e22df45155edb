/*
 * Reads or writes a whole file with POSIX calls, retrying any read or write interrupted by a
 * signal (EINTR). Failures are reported as "op path: reason".
 */
#include "backend/converters/data/DataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace transmuto {

namespace {

Error sysError(const char* op, const std::string& path) {
  return Error::Make(std::string(op) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

ErrorOr<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path);
  struct stat st {};
  std::string out;
  // Reserving the size from fstat avoids regrowing the string; the loop still reads to end of
  // file, so a file that changes size meanwhile is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close so that its text uses the errno from the read, which close
      // could overwrite.
      Error err = sysError("read", path);
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Error WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return sysError("open", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = sysError("write", path);
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return sysError("close", path);
  return {};
}

}  // namespace transmuto
