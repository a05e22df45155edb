/*
 * Sorts the given paths into files that can be converted and refusals with a code and parameters.
 * A folder expands to the files listed in it, each tagged with that folder. A path is described at
 * most once however often it appears, and both lists keep the order in which paths were met.
 */
#include "backend/services/FileDescriptions.h"

#include <filesystem>
#include <system_error>

#include "backend/models/FileInfo.h"
#include "backend/utils/AppError.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/FolderFiles.h"

namespace transmuto {

namespace {

class Describer {
 public:
  explicit Describer(const std::set<std::string>& sources) : sources_(sources) {}

  void add(const std::string& path) {
    std::error_code ec;
    // An error from is_directory leaves it false, so the path goes on as a file and ValidateFile
    // reports the fault.
    if (std::filesystem::is_directory(path, ec)) return addFolder(path);
    addFile(path);
  }

  nlohmann::ordered_json answer() && {
    return {{"files", std::move(files_)}, {"refused", std::move(refused_)}};
  }

 private:
  void refuse(const std::string& path, const std::string& code, nlohmann::ordered_json params) {
    refused_.push_back({{"path", path}, {"code", code}, {"params", std::move(params)}});
  }

  void addFolder(const std::string& path) {
    // Normalizing and dropping trailing slashes makes "a/b/" and "a/./b" name the same folder in
    // refusals and folder fields; "/" keeps its slash.
    std::string dir = std::filesystem::path(path).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> unreadable;
    auto list = ListFilesInFolder(dir, &unreadable);
    // An unlistable folder is one refusal; unreadable entries inside a listed folder are refused
    // one by one while the rest are still added.
    if (!list.ok()) return refuse(dir, codes::kFileNoPermission, {{"path", dir}});
    for (const auto& u : unreadable) refuse(u, codes::kFileNoPermission, {{"path", u}});
    if (list->empty()) return refuse(dir, codes::kFolderEmpty, {{"path", dir}});
    for (const auto& f : *list) addFile(f, dir);
  }

  // `folder`: the added folder the file was found in, when it was.
  void addFile(const std::string& path, const std::string& folder = "") {
    if (!seen_.insert(path).second) return;
    if (Error err = ValidateFile(path)) {
      // Validation errors keep their own code and parameters; an uncoded error is reported as no
      // permission.
      if (const AppError* app = err.AsAppError()) return refuse(path, app->code, app->params);
      return refuse(path, codes::kFileNoPermission, {{"path", path}});
    }
    const std::string format = GetFileFormat(path);
    if (sources_.count(format) == 0) {
      return refuse(path, codes::kUnsupportedFormat, {{"path", path}, {"format", format}});
    }
    auto info = GetFileInfo(path);
    if (!info.ok()) return refuse(path, codes::kFileNotFound, {{"path", path}});
    auto described = info->ToJson();
    if (!folder.empty()) described["folder"] = folder;
    files_.push_back(std::move(described));
  }

  const std::set<std::string>& sources_;
  std::set<std::string> seen_;
  nlohmann::ordered_json files_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json refused_ = nlohmann::ordered_json::array();
};

}  // namespace

nlohmann::ordered_json DescribeFiles(const std::vector<std::string>& paths,
                                     const std::set<std::string>& sources) {
  Describer d(sources);
  for (const auto& p : paths) d.add(p);
  return std::move(d).answer();
}

}  // namespace transmuto
