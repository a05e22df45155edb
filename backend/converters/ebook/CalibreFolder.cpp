/*
 * Creates and removes the private temporary folders used for Calibre runs. Create asks mkdtemp for
 * a fresh folder named with this process id, and the destructor removes it with its contents.
 * RemoveStaleCalibreFolders later scans the base folder for such names and deletes the ones whose
 * process is no longer running.
 */
#include "backend/converters/ebook/CalibreFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <system_error>

#include "backend/utils/Logger.h"
#include "backend/utils/ResourceUsage.h"

namespace transmuto {

namespace fs = std::filesystem;

namespace {
constexpr char kPrefix[] = "transmuto-calibre-";
}  // namespace

fs::path CalibreFolderBase() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // Falls back to /tmp when the system gives no temporary folder.
  return ec ? fs::path("/tmp") : base;
}

// An empty path means Create never succeeded; removal errors are ignored.
CalibreFolder::~CalibreFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Error CalibreFolder::Create() {
  std::string pattern =
      (CalibreFolderBase() / (kPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error::Make("failed to create a temporary folder: " +
                       std::error_code(errno, std::generic_category()).message());
  }
  // Set only on success, so a failed Create leaves nothing for the destructor to remove.
  path_ = pattern;
  return {};
}

int RemoveStaleCalibreFolders(const fs::path& dir) {
  // The group captures the pid (1 to 10 digits); the last part is the six characters that mkdtemp
  // fills in.
  static const std::regex kPattern(R"(^transmuto-calibre-([0-9]{1,10})-[A-Za-z0-9]{6}$)");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  int removed = 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    // The cheap prefix test skips most entries before the regex runs.
    if (name.rfind(kPrefix, 0) != 0 || !std::regex_match(name, m, kPattern)) continue;
    // lstat does not follow links, so a link is not a directory here and is kept. The folder must
    // also belong to this user, and its pid must not be reported running.
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || ProcessRuns(std::stol(m[1].str()))) {
      continue;
    }
    // A folder that cannot be fully removed is not counted.
    fs::remove_all(entry.path(), ec);
    if (!ec) {
      ++removed;
      logger::Info("Removed a Calibre folder left by an ended process: %s", entry.path().string());
    }
  }
  return removed;
}

}  // namespace transmuto
