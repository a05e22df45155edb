// Fuzzes the data converters through their Convert: the first byte picks the pair, the rest is
// the input file. YAML to JSON also checks that the line scanner of block documents, whenever it
// takes a document, writes what libfyaml's events give, and that these give what the tree gives.
#include <cstdlib>
#include <string>

#include "backend/converters/data/EncodingConverter.h"
#include "backend/converters/data/JSONCSVConverter.h"
#include "backend/converters/data/JSONYAMLConverter.h"
#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/YamlBlockScanner.h"
#include "backend/converters/data/YamlReader.h"
#include "backend/converters/data/YamlToJson.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transmuto;
  static const JSONCSVConverter json_csv;
  static const JSONCSVConverter json_csv_halves(0);  // Every table read in two halves.
  static const JSONYAMLConverter json_yaml;
  static const EncodingConverter encoding;
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      // Read whole or in two halves, a table gives the same error or the same bytes.
      if (fuzz::ConvertBytesOutcome(json_csv, bytes, "json", "csv") !=
          fuzz::ConvertBytesOutcome(json_csv_halves, bytes, "json", "csv")) {
        std::abort();
      }
      break;
    case 1:
      fuzz::ConvertBytes(json_csv, bytes, "csv", "json");
      break;
    case 2:
      fuzz::ConvertBytes(json_yaml, bytes, "json", "yaml");
      break;
    case 3: {
      fuzz::ConvertBytes(json_yaml, bytes, "yaml", "json");
      std::string fast, events, tree;
      const bool events_took = WriteYamlEventsAsJson(bytes, 100'000, events);
      if (WriteBlockYamlAsJson(bytes, 100'000, fast) && (!events_took || fast != events)) {
        std::abort();
      }
      // Straight from the events (aliases repeated as text) or through the tree: the same bytes.
      if (events_took) {
        auto value = ParseYaml(bytes, 100'000);
        if (!value.ok() || WriteIndentedJson(*value, tree) || tree != events) std::abort();
      }
      break;
    }
    case 4:
      fuzz::ConvertBytes(encoding, bytes, "txt", "txt", {{"targetEncoding", "gbk"}});
      break;
    default:
      fuzz::ConvertBytes(encoding, bytes, "txt", "txt",
                         {{"sourceEncoding", "gbk"}, {"targetEncoding", "utf-8"}});
      break;
  }
  return 0;
}
