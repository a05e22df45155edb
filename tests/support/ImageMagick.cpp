/*
 * Wraps the ImageMagick command-line tools as an outside decoder. Shell runs a command through
 * popen, gathers all of its standard output, and marks the test failed if the command can't start
 * or exits non-zero. Identify and PixelAt select the first frame with "[0]" and parse text or raw
 * bytes from the output.
 */
#include "tests/support/ImageMagick.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace transmuto::testing {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << command;
  return out;
}

ImageFacts Identify(const std::string& path) {
  ImageFacts f;
  std::istringstream in(
      Shell("identify -format '%m %w %h %z %[type]\\n' '" + path + "[0]' 2>/dev/null"));
  in >> f.format >> f.width >> f.height >> f.depth >> f.type;
  return f;
}

std::array<int, 4> PixelAt(const std::string& path, int x, int y) {
  const std::string raw = Shell("convert '" + path + "[0]' -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " -depth 8 rgba:- 2>/dev/null");
  std::array<int, 4> px{-1, -1, -1, -1};
  // One pixel cropped at 8-bit RGBA is exactly 4 bytes; any other size means the crop missed or
  // the command failed, and px keeps its -1 values.
  if (raw.size() != 4) {
    ADD_FAILURE() << "no pixel at " << x << "," << y << " of " << path;
    return px;
  }
  // The cast through unsigned char turns bytes above 127 into 128..255 instead of negative values.
  for (int i = 0; i < 4; ++i) px[i] = static_cast<unsigned char>(raw[i]);
  return px;
}

}  // namespace transmuto::testing
