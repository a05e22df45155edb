#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transmuto {

// The last `capacity` bytes of what an outside program wrote: enough for the log and the
// details a person may read, bounded however much the program prints.
class OutputTail {
 public:
  explicit OutputTail(std::size_t capacity = 64 * 1024) : capacity_(capacity) {}
  void Append(std::string_view chunk);
  // The kept text, starting with "[... N bytes left out ...]\n" when the start was dropped.
  std::string Text() const;
  bool Empty() const { return kept_.empty(); }

 private:
  std::size_t capacity_;
  std::string kept_;
  std::size_t dropped_ = 0;
};

// Why an outside program failed, in a few words taken from its output.
enum class FailureKind {
  kOther,         // the cause is the last meaningful line
  kInvalidInput,  // the input could not be read as what it claims to be
  kNoStream,      // the output would hold no stream
  kNoSuchFile,
  kEncoder,       // an encoder refused its settings
  kDiskFull,
  kNotZip,        // a book that should be a ZIP archive is not one
  kDrm,
  kEmptySpine,
};

struct ToolFailure {
  FailureKind kind = FailureKind::kOther;
  std::string cause;  // one short line, without a trailing full stop; empty when none was found
};

// FFmpeg's standard error: known patterns first ("Invalid data found when processing input",
// "does not contain any stream", "No such file or directory", encoder errors, ...), else the
// last line that is not its banner, a stream description, a status line or "Conversion failed!".
ToolFailure ExtractFFmpegFailure(std::string_view output);

// ebook-convert's output: BadZipfile or "not a zip file", DRMError, "Spine is empty", "... is
// not a valid ...", else the exception line that ends a Python traceback, else the last line.
ToolFailure ExtractCalibreFailure(std::string_view output);

}  // namespace transmuto
