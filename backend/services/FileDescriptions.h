#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace transmuto {

// Codes of refused paths besides the file checks' own.
namespace codes {
inline constexpr const char* kFolderEmpty = "ERR_FOLDER_EMPTY";
}  // namespace codes

// Describes what the user added, in one answer: {"files": [FileInfo...], "refused": [{"path",
// "code", "params"}...]}. Folders are replaced by the files inside them (ListFilesInFolder),
// each with "folder": the added folder it was found in (so a request can keep its place), and a
// sub-folder that cannot be read is refused as "ERR_FILE_NO_PERMISSION";
// each file passes the input checks (ValidateFile) and must have one of `sources` as its format,
// else it is refused with the check's code ("ERR_UNSUPPORTED_FORMAT" with "path" and "format"
// for a format nothing reads). A folder with nothing in it to list is refused as
// "ERR_FOLDER_EMPTY". A path given twice (or reached twice through folders) is described once.
nlohmann::ordered_json DescribeFiles(const std::vector<std::string>& paths,
                                     const std::set<std::string>& sources);

}  // namespace transmuto
