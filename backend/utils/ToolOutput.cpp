#include "backend/utils/ToolOutput.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace transmuto {

namespace {

// A cause longer than this is cut: it is a parameter of a one-line message.
constexpr std::size_t kMaxCause = 200;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool containsNoCase(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != hay.end();
}

std::string_view trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  const auto begin = s.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

// Lines split at line feeds and carriage returns (FFmpeg rewrites its status line with "\r").
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// One line as a cause: without FFmpeg's "[demuxer @ 0x...] " tag or a leading "file:<path>: ",
// without a final full stop, cut at a character boundary.
std::string asCause(std::string_view line) {
  line = trim(line);
  if (startsWith(line, "[")) {
    const auto close = line.find("] ");
    if (close != std::string_view::npos && line.substr(0, close).find(" @ ") != std::string_view::npos) {
      line = trim(line.substr(close + 2));
    }
  }
  if (startsWith(line, "file:") || startsWith(line, "/")) {
    const auto colon = line.rfind(": ");
    if (colon != std::string_view::npos) line = trim(line.substr(colon + 2));
  }
  while (!line.empty() && (line.back() == '.' || line.back() == '!')) line.remove_suffix(1);
  std::string out(line);
  if (out.size() > kMaxCause) {
    std::size_t end = kMaxCause;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out = out.substr(0, end) + "...";
  }
  return out;
}

// The lines of FFmpeg's standard error that say nothing about a failure.
bool ffmpegNoise(std::string_view line) {
  if (trim(line).empty() || line.front() == ' ' || line.front() == '\t') return true;
  static constexpr std::array<std::string_view, 16> kPrefixes = {
      "ffmpeg version", "built with", "configuration:", "libav", "libsw", "libpostproc",
      "Input #",        "Output #",   "Stream mapping", "Press [q]", "frame=", "size=",
      "video:",         "Conversion failed", "Exiting normally", "Metadata:"};
  for (auto p : kPrefixes) {
    if (startsWith(line, p)) return true;
  }
  return line.find("time=") != std::string_view::npos &&
         line.find("bitrate=") != std::string_view::npos;
}

struct Pattern {
  std::string_view text;
  FailureKind kind;
  bool wholeLine;  // the line is the cause; otherwise the pattern text is
};

// Searched from the last line back, in this order; the first pattern found anywhere wins.
constexpr std::array<Pattern, 9> kFFmpegPatterns = {{
    {"Invalid data found when processing input", FailureKind::kInvalidInput, false},
    {"moov atom not found", FailureKind::kInvalidInput, false},
    {"does not contain any stream", FailureKind::kNoStream, true},
    {"No space left on device", FailureKind::kDiskFull, false},
    {"No such file or directory", FailureKind::kNoSuchFile, false},
    {"Error while opening encoder", FailureKind::kEncoder, true},
    {"Unknown encoder", FailureKind::kEncoder, true},
    {"encoder setup failed", FailureKind::kEncoder, true},
    {"Invalid argument", FailureKind::kOther, true},
}};

// "Error initializing output stream 0:0 -- Error while opening encoder ..." keeps the part after
// the dashes, which names the problem.
std::string_view afterDashes(std::string_view line) {
  const auto dashes = line.rfind(" -- ");
  return dashes == std::string_view::npos ? line : line.substr(dashes + 4);
}

// "calibre.utils.zipfile.BadZipfile: File is not a zip file" -> the exception's own name and
// message; empty when the line is not an exception line.
std::string_view exceptionLine(std::string_view line) {
  if (line.empty() || line.front() == ' ') return {};
  const auto colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return {};
  }
  const auto dot = name.rfind('.');
  return line.substr(dot == std::string_view::npos ? 0 : dot + 1);
}

}  // namespace

void OutputTail::Append(std::string_view chunk) {
  kept_.append(chunk);
  if (kept_.size() > capacity_) {
    const std::size_t drop = kept_.size() - capacity_;
    kept_.erase(0, drop);
    dropped_ += drop;
  }
}

std::string OutputTail::Text() const {
  if (dropped_ == 0) return kept_;
  return "[... " + std::to_string(dropped_) + " bytes left out ...]\n" + kept_;
}

ToolFailure ExtractFFmpegFailure(std::string_view output) {
  const auto all = lines(output);
  for (const Pattern& p : kFFmpegPatterns) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->find(p.text) == std::string_view::npos) continue;
      return {p.kind, p.wholeLine ? asCause(afterDashes(*it)) : std::string(p.text)};
    }
  }
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!ffmpegNoise(*it)) return {FailureKind::kOther, asCause(*it)};
  }
  return {};
}

ToolFailure ExtractCalibreFailure(std::string_view output) {
  const auto all = lines(output);
  // The exception that ended the run is the last exception line; an earlier one may be its
  // cause ("During handling of the above exception ...") and is looked at for known kinds.
  std::string_view last_exception;
  for (auto it = all.rbegin(); it != all.rend() && last_exception.empty(); ++it) {
    last_exception = exceptionLine(*it);
  }
  if (containsNoCase(output, "DRMError")) {
    return {FailureKind::kDrm, "the book is protected by DRM"};
  }
  if (containsNoCase(output, "BadZipfile") || containsNoCase(output, "not a zip file")) {
    return {FailureKind::kNotZip, "Not a ZIP file"};
  }
  if (containsNoCase(output, "Spine is empty")) return {FailureKind::kEmptySpine, "Spine is empty"};
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->find("is not a valid") != std::string_view::npos ||
        startsWith(trim(*it), "Not a valid")) {
      const auto ex = exceptionLine(*it);
      return {FailureKind::kInvalidInput, asCause(ex.empty() ? *it : ex)};
    }
  }
  if (!last_exception.empty()) return {FailureKind::kOther, asCause(last_exception)};
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!trim(*it).empty()) return {FailureKind::kOther, asCause(*it)};
  }
  return {};
}

}  // namespace transmuto
