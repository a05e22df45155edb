#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/converters/Converter.h"

namespace transmuto::fuzz {

// The fuzzer's bytes as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Writes `bytes` to the file `name` in this process's scratch folder and returns its path.
std::string WriteScratchFile(std::string_view bytes, const std::string& name);

// Writes `bytes` to this process's input file with the extension `ext` and runs `converter` on
// it into `target`, the way the conversion service does (a fresh context, no options unless
// given). The output is removed again; an error is a normal outcome, only a crash or a sanitizer
// report is a finding.
void ConvertBytes(const Converter& converter, std::string_view bytes, const std::string& ext,
                  const std::string& target, const Options& options = nullptr);

// The same, giving what the run left: its error text, then "output:" and the output's bytes
// when it left an output file.
std::string ConvertBytesOutcome(const Converter& converter, std::string_view bytes,
                                const std::string& ext, const std::string& target,
                                const Options& options = nullptr);

}  // namespace transmuto::fuzz
