/*
 * Gives the fuzz targets a scratch folder of their own under TMPDIR (or /tmp when that is unset or
 * empty) and runs a converter on fuzz bytes written there. ConvertBytesOutcome writes the input,
 * validates it, converts it, then appends whatever output file appeared and deletes that file.
 * ConvertBytes is the same run with the text dropped. The folder path is worked out once per
 * process, so every scratch file of one fuzzer process lands in the same folder and a file of the
 * same name is overwritten by the next input.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "backend/utils/FileIO.h"

namespace transmuto::fuzz {

namespace {

// The pid in the folder name keeps parallel fuzzer processes from sharing files; the mkdir result
// is not checked, so a folder left from an earlier run with the same pid is simply reused.
std::string scratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string d = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                    "/transmuto-fuzz-" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

}  // namespace

std::string WriteScratchFile(std::string_view bytes, const std::string& name) {
  const std::string path = scratchDir() + "/" + name;
  if (WriteWholeFile(path, bytes)) std::abort();  // The fuzzer's own set-up failed.
  return path;
}

std::string ConvertBytesOutcome(const Converter& converter, std::string_view bytes,
                                const std::string& ext, const std::string& target,
                                const Options& options) {
  const std::string input = WriteScratchFile(bytes, "input." + ext);
  const std::string output = scratchDir() + "/output." + target;
  std::string outcome;
  // A failed Validate stands in for the whole run: Convert is not called and the outcome is the
  // validation's error text.
  if (Error err = converter.Validate(input, target)) {
    outcome = err.text();
  } else {
    outcome = converter
                  .Convert(Context::Background(), input, output, target, options,
                           [](int, const std::string&) {})
                  .text();
  }
  // The output is appended even after an error, so a partial file left by a failed run still takes
  // part when two outcomes are compared.
  if (auto written = ReadWholeFile(output); written.ok()) outcome += "\noutput:" + *written;
  // Removing the output stops the next input from reading this run's file as its own output.
  std::remove(output.c_str());
  return outcome;
}

void ConvertBytes(const Converter& converter, std::string_view bytes, const std::string& ext,
                  const std::string& target, const Options& options) {
  ConvertBytesOutcome(converter, bytes, ext, target, options);
}

}  // namespace transmuto::fuzz
