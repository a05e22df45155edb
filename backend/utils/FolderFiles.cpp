#include "backend/utils/FolderFiles.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name.front() == '.';
}

}  // namespace

ErrorOr<std::vector<std::string>> ListFilesInFolder(const std::string& dir,
                                                    std::vector<std::string>* unreadable) {
  std::error_code ec;
  // skip_permission_denied: an unreadable sub-folder is left out instead of ending the walk.
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Error::Make(SystemErrorText("opendir", dir, ec.value()));
  std::vector<std::string> files;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (hidden(entry.path())) {
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_symlink(ec)) {
      // The iterator does not descend into links to folders; a link to a file counts as a file.
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
      continue;
    }
    if (entry.is_directory(ec)) {
      // One look per folder: the walk would skip it without a word.
      if (::access(entry.path().c_str(), R_OK | X_OK) != 0) {
        if (unreadable != nullptr) unreadable->push_back(entry.path().string());
        it.disable_recursion_pending();
      }
      continue;
    }
    if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
  }
  if (ec) return Error::Make(SystemErrorText("readdir", dir, ec.value()));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace transmuto
