/*
 * Turns the errno of a failed output step into an Error reading "<context>: <system text>". For
 * errno values a person can act on, an application code is wrapped around that text.
 */
#include "backend/utils/OutputErrors.h"
#include "backend/utils/ErrorCodes.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace transmuto {

Error OutputError(const std::string& context, int err, const std::string& path) {
  std::string text = context;
  text += ": ";
  text += err == 0 ? "unknown error" : std::strerror(err);
  switch (err) {
    case ENAMETOOLONG:
      return Error::Wrap(text, Error::App(codes::kOutputNameTooLong));
    case ENOSPC:
    case EDQUOT:
      return Error::Wrap(text, Error::App(codes::kDiskFull));
    case EACCES:
    case EPERM:
    case EROFS: {
      // A bare file name has an empty parent and is reported as "."; "/out/a.mp4" gives "/out".
      const std::filesystem::path folder = std::filesystem::path(path).parent_path();
      return Error::Wrap(text, Error::App(codes::kOutputNoPermission,
                                          {{"path", folder.empty() ? "." : folder.string()}}));
    }
    default:
      return Error::Make(text);
  }
}

}  // namespace transmuto
