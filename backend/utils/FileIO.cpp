#include "backend/utils/FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "backend/utils/FileUtils.h"
#include "backend/utils/UniqueFd.h"

namespace transmuto {

namespace {

Error sysError(const char* op, const std::string& path) {
  return Error::Make(SystemErrorText(op, path, errno));
}

}  // namespace

void AdviseHugePages(void* data, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  if (data == nullptr || bytes < (4u << 20)) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

ErrorOr<std::string> ReadWholeFile(const std::string& path) {
  // Non-blocking, so that a pipe put in the file's place cannot hold the open; anything but a
  // regular file is refused before the first read.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) return sysError("open", path);
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Error::Make("read " + path + ": not a regular file");
  }
  std::string out;
  // Read straight into the string: sized from the file, grown only if the file grows.
  const std::size_t expected =
      st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{1} << 16;
  out.reserve(expected + 1);
  AdviseHugePages(out.data(), expected);
  out.resize(expected);
  std::size_t got = 0;
  // One read, retried when interrupted: bytes read, 0 at the end, -1 on an error.
  auto readSome = [fd](char* into, std::size_t room) {
    ssize_t n = 0;
    do {
      n = ::read(fd, into, room);
    } while (n < 0 && errno == EINTR);
    return n;
  };
  while (true) {
    ssize_t n = 0;
    if (got == out.size()) {
      // Read up to the expected size: look for more with a small read instead of doubling the
      // buffer, which would cost a second copy of the whole file in memory.
      char probe[4096];
      n = readSome(probe, sizeof probe);
      if (n > 0) out.append(probe, static_cast<std::size_t>(n));
    } else {
      n = readSome(out.data() + got, out.size() - got);
    }
    if (n < 0) return sysError("read", path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

namespace {
constexpr std::size_t kOutputBuffer = 1 << 20;

Error writeAll(int fd, std::string_view bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("write", path);
    done += static_cast<std::size_t>(n);
  }
  return {};
}
}  // namespace

Error OutputFile::Open(const std::string& path) {
  path_ = path;
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd_.Valid()) return sysError("open", path);
  buffer_.reserve(kOutputBuffer);
  return {};
}

Error OutputFile::flush() {
  Error err = writeAll(fd_.Get(), buffer_, path_);
  written_ += buffer_.size();
  buffer_.clear();
  if (write_back_) startWriteBack();
  return err;
}

void OutputFile::startWriteBack() {
#if defined(__linux__)
  constexpr std::uint64_t kWriteBackStep = 2u << 20;
  const std::uint64_t pending = written_ - written_back_;
  if (pending < kWriteBackStep) return;
  // Only starts the writing: it neither waits for it nor makes anything durable, so a failure
  // costs nothing but the head start.
  ::sync_file_range(fd_.Get(), static_cast<off_t>(written_back_), static_cast<off_t>(pending),
                    SYNC_FILE_RANGE_WRITE);
  written_back_ = written_;
#endif
}

Error OutputFile::Append(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kOutputBuffer) {
    if (Error err = flush()) return err;
    if (bytes.size() > kOutputBuffer) {
      if (Error err = writeAll(fd_.Get(), bytes, path_)) return err;
      written_ += bytes.size();
      if (write_back_) startWriteBack();
      return {};
    }
  }
  buffer_.append(bytes);
  return {};
}

Error OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (Error err = flush()) return err;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("write", path_);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Error OutputFile::Sync() {
  if (Error err = flush()) return err;
  if (::fdatasync(fd_.Get()) != 0) return sysError("sync", path_);
  return {};
}

Error OutputFile::Close() {
  if (!fd_.Valid()) return {};
  Error err = flush();
  if (fd_.Close() != 0 && err.ok()) err = sysError("close", path_);
  return err;
}

Error WriteWholeFile(const std::string& path, std::string_view bytes) {
  OutputFile out;
  if (Error err = out.Open(path)) return err;
  if (Error err = out.Append(bytes)) return err;
  return out.Close();
}

void OutputFile::Remove() {
  fd_.Reset();
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace transmuto
