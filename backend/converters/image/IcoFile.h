#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backend/converters/Converter.h"
#include "backend/converters/image/Image.h"

namespace transmuto {

// The edge lengths the "sizes" option selects (16 to 256, or all of them for "multi").
std::vector<int> IconSizes(const Options& options);

// An icon file: a 6-byte header, one 16-byte entry per image, then the PNG streams.
std::string BuildIcoFile(const std::vector<std::pair<int, std::string>>& pngs);

// An icon of `image`: one square PNG-compressed picture per size, resampled with Lanczos-3.
ErrorOr<std::string> EncodeIco(const Image& image, const std::vector<int>& sizes);

// Writes `image` to `output` as an icon of `sizes`, reporting progress 80 and 100.
Error WriteIcon(const Image& image, const std::vector<int>& sizes, const std::string& output,
                const ProgressCallback& progress);

}  // namespace transmuto
