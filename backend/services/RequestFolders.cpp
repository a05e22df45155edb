/*
 * Expands the folders named in a conversion request into the files below them, and maps an input
 * file back to its place under such a folder. Each folder is listed, its entries are filtered by
 * format and counted against the limit, and its files are added only after the listing, limit and
 * unreadable checks all pass. A set drops repeated paths across entries and folders, keeping
 * first-seen order. The registry overload only supplies the format filter and the real lister.
 */
#include "backend/services/RequestFolders.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "backend/utils/AppError.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/FolderFiles.h"

namespace transmuto {

namespace fs = std::filesystem;

namespace {

// "data/" and "data/." name the folder "data": its own name must be the last part.
std::string folderPath(const std::string& path) {
  // lexically_normal turns "data/." into "data/", and the loop then strips that to "data"; size >
  // 1 keeps "/" whole.
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  // An error such as a missing path reads as not a folder, so the path stays in the request as a
  // file.
  return fs::is_directory(path, ec);
}

}  // namespace

ErrorOr<ConversionRequest> ExpandRequestFolders(const ConversionRequest& request,
                                                const FormatFilter& takes,
                                                const FolderLister& lister, std::size_t limit) {
  ConversionRequest out = request;
  out.files.clear();
  out.files.reserve(request.files.size());
  std::unordered_set<std::string> seen;
  const auto keep = [&](const std::string& file) {
    if (seen.insert(file).second) out.files.push_back(file);
  };
  for (const auto& path : request.files) {
    if (!isFolder(path)) {
      keep(path);
      continue;
    }
    const std::string dir = folderPath(path);
    std::vector<std::string> unreadable;
    auto listed = lister(dir, &unreadable);
    // A folder whose listing fails refuses the whole request.
    if (!listed.ok()) return Error::App(codes::kFolderUnreadable, {{"path", dir}});
    std::vector<std::string> matching;
    for (auto& file : *listed) {
      if (!takes(GetFileFormat(file))) continue;
      // The check runs before the push, so with limit 2 the third matching file refuses the
      // folder.
      if (matching.size() == limit) {
        return Error::App(codes::kTooManyFiles, {{"path", dir}, {"limit", limit}});
      }
      matching.push_back(std::move(file));
    }
    // This check runs after the loop, so a too-many-files error wins over an unreadable subfolder.
    if (!unreadable.empty()) {
      return Error::App(codes::kFolderUnreadable, {{"path", unreadable.front()}});
    }
    for (const auto& file : matching) keep(file);
    out.folders.push_back(dir);
  }
  return out;
}

ErrorOr<ConversionRequest> ExpandRequestFolders(const ConversionRequest& request,
                                                const Registry& registry) {
  const FormatFilter takes = [&](const std::string& format) {
    // A named source format must match exactly. Otherwise a file with no format is never taken.
    if (!request.source_format.empty()) return format == request.source_format;
    return !format.empty() && registry.GetConverter(format, request.target_format).ok();
  };
  return ExpandRequestFolders(request, takes, [](const std::string& dir,
                                                 std::vector<std::string>* unreadable) {
    return ListFilesInFolder(dir, unreadable);
  });
}

std::string KeptSubfolder(const std::string& input,
                          const std::unordered_set<std::string>& roots) {
  if (roots.empty()) return "";
  const fs::path parent = fs::path(input).parent_path();
  // Walks up from the file's folder: the cost is the path's depth, not the number of folders.
  fs::path outermost;
  for (fs::path p = parent; !p.empty(); p = p.parent_path()) {
    // The walk continues upward, so a higher root overwrites a lower one and the outermost root
    // wins.
    if (roots.count(p.string()) > 0) outermost = p;
    // The parent of a root is the root itself, so without this check the loop would not end.
    if (p == p.root_path()) break;
  }
  if (outermost.empty()) return "";
  // The path is taken relative to the root's parent so that the root's own name leads:
  // "/data/in/a/b" against "/data" gives "in/a/b".
  return parent.lexically_relative(outermost.parent_path()).string();
}

}  // namespace transmuto
