/*
 * Reads a path's size with stat and derives its name and format from the path; ToJson writes the
 * record, adding metadata only when it is a non-empty object.
 */
#include "backend/models/FileInfo.h"

#include <sys/stat.h>

#include <cerrno>

#include "backend/utils/FileUtils.h"

namespace transmuto {

nlohmann::ordered_json FileInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["name"] = name;
  j["size"] = size;
  j["format"] = format;
  if (metadata.is_object() && !metadata.empty()) j["metadata"] = metadata;
  return j;
}

ErrorOr<FileInfo> GetFileInfo(const std::string& path) {
  struct stat st {};
  // errno is read right after stat fails, before any other call can change it.
  if (::stat(path.c_str(), &st) != 0) return Error::Make(SystemErrorText("stat", path, errno));
  FileInfo info;
  info.path = path;
  info.name = BaseName(path);
  info.size = static_cast<std::int64_t>(st.st_size);
  // The format comes from the name alone, not from the file's content.
  info.format = GetFileFormat(info.name);
  return info;
}

}  // namespace transmuto
