#pragma once

#include <array>
#include <string>

namespace transmuto::testing {

// ImageMagick as an independent reader and fixture maker: outputs are checked with a decoder
// that is not ours.

// Runs a shell command; returns its standard output. Fails the current test when it exits
// non-zero.
std::string Shell(const std::string& command);

struct ImageFacts {
  std::string format;  // ImageMagick's name: "PNG", "JPEG", "GIF", "BMP3", "WEBP", ...
  int width = 0;
  int height = 0;
  int depth = 0;     // bits per channel
  std::string type;  // "TrueColor", "TrueColorAlpha", "Palette", "Grayscale", ...
};

// Facts of the first image in the file.
ImageFacts Identify(const std::string& path);

// The pixel at (x, y) of the first image as 8-bit RGBA.
std::array<int, 4> PixelAt(const std::string& path, int x, int y);

}  // namespace transmuto::testing
