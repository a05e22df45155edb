#include "backend/converters/data/JSONYAMLConverter.h"

#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/YamlReader.h"
#include "backend/converters/data/YamlWriter.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

// Aliases may repeat parts of a document, but not blow it up: the expanded tree may hold at most
// this many nodes per input byte (plus a floor for tiny inputs).
constexpr std::size_t kAliasExpansionPerByte = 64;

Error jsonToYaml(const std::string& input, const std::string& output,
                 const ProgressCallback& progress) {
  auto text = ReadPaddedFile(input);
  if (!text.ok()) return Error::Wrap("failed to read file", text.error());
  progress(30, "Parsing JSON");
  Value tree;
  {
    simdjson::dom::parser parser;
    auto root = ParseJsonDom(parser, *text);
    if (!root.ok()) return Error::Wrap("failed to parse JSON", root.error());
    tree = JsonToValue(*root);
  }
  progress(60, "Converting to YAML");
  std::string out;
  out.reserve(text->size());
  if (Error err = WriteYaml(tree, out)) return Error::Wrap("failed to marshal YAML", err);
  progress(90, "Writing YAML file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = WriteWholeFile(output, out)) return Error::Wrap("failed to write file", err);
  progress(100, "Conversion completed");
  return {};
}

Error yamlToJson(const std::string& input, const std::string& output,
                 const ProgressCallback& progress) {
  auto text = ReadWholeFile(input);
  if (!text.ok()) return Error::Wrap("failed to read file", text.error());
  progress(30, "Parsing YAML");
  auto tree = ParseYaml(*text, 1000 + kAliasExpansionPerByte * text->size());
  if (!tree.ok()) return Error::Wrap("failed to parse YAML", tree.error());
  progress(60, "Converting to JSON");
  std::string out;
  if (Error err = WriteIndentedJson(*tree, out)) return Error::Wrap("failed to marshal JSON", err);
  progress(90, "Writing JSON file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = WriteWholeFile(output, out)) return Error::Wrap("failed to write file", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace

Error JSONYAMLConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error JSONYAMLConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string& target,
                                 const Options&, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading input file");
  if (target == "yaml" || target == "yml") return jsonToYaml(input, output, progress);
  return yamlToJson(input, output, progress);
}

}  // namespace transmuto
