/*
 * Path helpers, the wording of failed system calls, and the checks made on inputs and on output
 * folders. ValidateFile turns each refusal into an application error code and uses SystemErrorText
 * only for a stat failure it cannot classify. EnsureDir removes the last element of a path and
 * passes the rest to MakeDirs, which creates each missing level in turn. Nothing here keeps state
 * between calls.
 */
#include "backend/utils/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backend/utils/UniqueFd.h"

namespace transmuto {

std::string BaseName(const std::string& path) {
  // A trailing separator gives an empty result: "a/b/" yields "".
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string SystemErrorText(const std::string& op, int err) {
  std::string msg = std::strerror(err);
  // strerror's text starts with a capital; lowering it lets it read on after the colon ("No such
  // file or directory" becomes "no such file or directory").
  if (!msg.empty()) msg[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[0])));
  return op + ": " + msg;
}

std::string SystemErrorText(const std::string& op, const std::string& path, int err) {
  return SystemErrorText(op + " " + path, err);
}

std::string GetFileFormat(const std::string& path) {
  // The scan runs backwards, so the first dot it meets is the last one in the name, and a
  // separator met first means the element has no dot. "dir.v2/Book.TAR.GZ" gives "gz";
  // "dir.v2/readme" gives "".
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      std::string ext = path.substr(i);
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      return ext;
    }
  }
  return "";
}

Error ValidateFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    // An empty path counts as not found, whatever errno stat set.
    if (err == ENOENT || err == ENOTDIR || path.empty()) {
      return Error::App(codes::kFileNotFound, {{"path", path}});
    }
    return Error::Make(SystemErrorText("stat", path, err));
  }
  // A pipe, device, socket or folder would pass the checks below and then block or fail the
  // conversion; only regular files (after following links) are inputs.
  if (!S_ISREG(st.st_mode)) return Error::App(codes::kNotRegularFile, {{"path", path}});
  const auto size = static_cast<std::int64_t>(st.st_size);
  if (size > kMaxFileSize) {
    return Error::App(codes::kFileTooLarge, {{"size", size}, {"maxSize", kMaxFileSize}});
  }
  // Readability is tested with a real open, not with permission bits, and any failure of that open
  // counts as no permission. O_NONBLOCK keeps the open from waiting.
  const UniqueFd readable(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!readable.Valid()) return Error::App(codes::kFileNoPermission, {{"path", path}});
  return {};
}

Error MakeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Walk the path and create each missing element with 0755, as create_directories would do with
  // 0777.
  std::string current;
  std::size_t pos = 0;
  // Each prefix up to a '/' is created in turn: "a/b/c" tries "a", then "a/b", then "a/b/c". For
  // "/x" the first prefix is empty and is skipped. EEXIST is accepted, so levels that already
  // exist pass.
  while (pos <= dir.size()) {
    const std::size_t next = dir.find('/', pos);
    const std::size_t end = next == std::string::npos ? dir.size() : next;
    current = dir.substr(0, end);
    if (!current.empty() && ::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) {
      return Error::Make(SystemErrorText("mkdir", current, errno));
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // A file standing where a folder should be also gives EEXIST above, so the result is checked
  // once more.
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error::Make("mkdir " + dir + ": not a directory");
  }
  return {};
}

Error EnsureDir(const std::string& path) {
  const auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return {};
  // "out/a.txt" leads to MakeDirs("out"), "/f" to "/". A name without a slash stays in the current
  // directory and needs nothing.
  return MakeDirs(pos == 0 ? "/" : path.substr(0, pos));
}

}  // namespace transmuto
