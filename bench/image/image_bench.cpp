// Runs one image conversion in process, the way the conversion service does, so that the
// benchmark can time pairs the pair table does not offer (JPEG to JPEG with a resize).
// Usage: transmuto-image-bench INPUT OUTPUT TARGET [KEY=NUMBER|KEY=TEXT ...]
#include <cstdio>
#include <string>

#include "backend/converters/Registration.h"
#include "backend/converters/image/SvgRasterConverter.h"
#include "backend/converters/image/UniversalImageConverter.h"
#include "backend/utils/FileUtils.h"

int main(int argc, char** argv) {
  using namespace transmuto;
  RunConverterChildIfRequested(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT TARGET [KEY=VALUE ...]\n", argv[0]);
    return 2;
  }
  Options options = nlohmann::json::object();
  for (int i = 4; i < argc; ++i) {
    const std::string kv = argv[i];
    const auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = kv.substr(eq + 1);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end != value.c_str() && *end == '\0') {
      options[kv.substr(0, eq)] = number;
    } else {
      options[kv.substr(0, eq)] = value;
    }
  }
  const UniversalImageConverter raster;
  const SvgRasterConverter svg;
  const Converter& converter =
      GetFileFormat(argv[1]) == "svg" ? static_cast<const Converter&>(svg) : raster;
  Error err = converter.Convert(Context::Background(), argv[1], argv[2], argv[3], options,
                                [](int, const std::string&) {});
  if (err) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
