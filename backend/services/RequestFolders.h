#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/converters/Registry.h"
#include "backend/models/Task.h"
#include "backend/utils/Error.h"

namespace transmuto {

namespace codes {
// A folder of a request holds more matching files than one task takes.
inline constexpr const char* kTooManyFiles = "ERR_TOO_MANY_FILES";  // path, limit
// A folder of a request, or a folder below it, cannot be read.
inline constexpr const char* kFolderUnreadable = "ERR_FOLDER_UNREADABLE";  // path
}  // namespace codes

// The most files one folder of a request may stand for.
inline constexpr std::size_t kMaxFolderFiles = 100000;

// Lists the files below a folder as ListFilesInFolder does (the tests hand in a cheap fake).
using FolderLister = std::function<ErrorOr<std::vector<std::string>>(
    const std::string& dir, std::vector<std::string>* unreadable)>;

// Whether a file of this format belongs to the request.
using FormatFilter = std::function<bool(const std::string& format)>;

// The request with every folder in its files replaced by the files below it that `takes`
// (recursive, sorted by path, hidden entries and links to folders left out: ListFilesInFolder),
// the folder itself added to `folders` (without a trailing slash), and each file kept once.
// A folder holding more than `limit` matching files is refused with ERR_TOO_MANY_FILES before
// anything else is looked at; a folder that cannot be read, or one below it, with
// ERR_FOLDER_UNREADABLE naming it (the first one only). Paths that are not folders stay as they
// are, for the file checks to judge.
ErrorOr<ConversionRequest> ExpandRequestFolders(const ConversionRequest& request,
                                                const FormatFilter& takes,
                                                const FolderLister& lister,
                                                std::size_t limit = kMaxFolderFiles);

// The same with the real walk, and the filter of the request: its source format when it names
// one, else every format that `registry` converts to the request's target.
ErrorOr<ConversionRequest> ExpandRequestFolders(const ConversionRequest& request,
                                                const Registry& registry);

// The folder below the output folder that keeps `input`'s place under the outermost of
// `folders` that holds it, the folder's own name first ("in/a/b" for "/data/in/a/b/x.json"
// under "/data/in"); empty when no folder holds it. Costs the depth of the path.
std::string KeptSubfolder(const std::string& input,
                          const std::unordered_set<std::string>& folders);

}  // namespace transmuto
