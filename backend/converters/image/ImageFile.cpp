/*
 * Wraps a POSIX descriptor for writing an output. Create opens it, Write loops until all bytes are
 * out, and Close releases it and reports a failed close. The destructor closes the descriptor
 * silently if Close was never called.
 */
#include "backend/converters/image/ImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace transmuto {

namespace {

Error sysError(const char* op, const std::string& path) {
  return Error::Make(std::string(op) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Error ImageFile::Create(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return sysError("open", path);
  return {};
}

Error ImageFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried. A partial write only advances past the bytes
    // that were taken.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("write", path_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Error ImageFile::Close() {
  const int fd = fd_;
  // Cleared before closing, so the destructor never closes the descriptor a second time.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return sysError("close", path_);
  return {};
}

}  // namespace transmuto
