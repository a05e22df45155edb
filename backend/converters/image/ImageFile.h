#pragma once

#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// An output file held open for writing; closed when destroyed.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Creates or truncates `path` for reading and writing, permissions 0666 before the umask.
  Error Create(const std::string& path);
  Error Write(std::string_view bytes);
  Error Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace transmuto
