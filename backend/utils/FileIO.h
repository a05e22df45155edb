#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"
#include "backend/utils/UniqueFd.h"

namespace transmuto {

// Asks the kernel to back a large buffer with huge pages: on big files the 4 KiB page faults
// otherwise cost more than the conversion. A refusal only costs speed.
void AdviseHugePages(void* data, std::size_t bytes);

// The whole file as bytes; the error names the path and the system's reason.
ErrorOr<std::string> ReadWholeFile(const std::string& path);
// Creates or truncates `path` and writes all of `bytes` (see OutputFile).
Error WriteWholeFile(const std::string& path, std::string_view bytes);

// The one way the program writes an output file: created with permissions 0666 before the
// umask (as any other program's new file), written through a 1 MiB buffer with interrupted
// writes retried, and every write, flush and close failure reported with the path and the
// system's reason. Remove() deletes a file whose writing failed, so no partial output is left.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates `path`.
  Error Open(const std::string& path);
  Error Append(std::string_view bytes);
  // Writes what is buffered, then `bytes` at `offset`, over what is there (a header whose
  // sizes are known only at the end); later Appends go on at the end of the file.
  Error WriteAt(std::uint64_t offset, std::string_view bytes);
  // For a file that will be Synced: from now on, every few megabytes written are handed to
  // the disk at once, in the background, so that the final Sync waits only for the last of
  // them instead of the whole file.
  void WriteBackAsWritten() { write_back_ = true; }
  // Writes what is buffered and forces the file's contents to disk.
  Error Sync();
  // Writes what is buffered and closes the file.
  Error Close();
  // Closes and deletes the file.
  void Remove();

 private:
  Error flush();
  void startWriteBack();

  UniqueFd fd_;
  bool write_back_ = false;
  std::uint64_t written_ = 0;       // Bytes appended and flushed so far.
  std::uint64_t written_back_ = 0;  // Of those, the ones handed to the disk.
  std::string path_;
  std::string buffer_;
};

}  // namespace transmuto
