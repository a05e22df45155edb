/*
 * Converts files between JSON and YAML. Convert first checks the context for an error, then picks
 * a direction from the target alone: "yaml" or "yml" goes to jsonToYaml, and every other target
 * goes to yamlToJson. Each direction reads the whole input and converts it in memory into one
 * output string. It then creates the output's directory and writes the string in a single call,
 * reporting progress at 10, 30, 60, 90 and 100. YAML input first tries a path driven by parser
 * events and falls back to building a tree; both are bounded by a node limit that grows with the
 * input size.
 */
#include "backend/converters/data/JSONYAMLConverter.h"

#include "backend/converters/data/JsonReader.h"
#include "backend/converters/data/JsonSyntaxError.h"
#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/YamlReader.h"
#include "backend/converters/data/YamlToJson.h"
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
  // The padded buffer is what ParseJsonDom needs, and the root element it returns points into
  // `parser`, so both stay alive until this function returns.
  auto text = ReadPaddedFile(input);
  if (!text.ok()) return Error::Wrap("failed to read file", text.error());
  progress(30, "Parsing JSON");
  simdjson::dom::parser parser;
  auto root = ParseJsonDom(parser, *text);
  if (!root.ok()) {
    return Error::Wrap("failed to parse JSON",
                       JsonSyntaxError({text->data(), text->size()}, root.error()));
  }
  progress(60, "Converting to YAML");
  std::string out;
  // The input's size is only a first guess for the YAML length; the string can still grow past it.
  out.reserve(text->size());
  if (Error err = WriteYaml(*root, out)) return Error::Wrap("failed to marshal YAML", err);
  progress(90, "Writing YAML file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = WriteWholeFile(output, out)) return Error::Wrap("failed to write file", err);
  progress(100, "Conversion completed");
  return {};
}

// Most documents go from the parser's events straight to JSON; the rest (aliases, merge keys,
// keys JSON cannot hold, and every error, whose text it gives) take the tree.
Error yamlTextToJson(std::string_view text, std::string& out, const ProgressCallback& progress) {
  // Worked example: a 10,000-byte input allows 1000 + 64 × 10,000 = 641,000 nodes, and the floor
  // of 1000 lets a tiny input with a few aliases still expand.
  const std::size_t max_nodes = 1000 + kAliasExpansionPerByte * text.size();
  out.reserve(text.size() + text.size() / 2);
  if (!WriteYamlAsJson(text, max_nodes, out)) {
    // The event path may have written part of the output before giving up, so the buffer is
    // emptied before the tree path writes it again from the start.
    out.clear();
    auto tree = ParseYaml(text, max_nodes);
    if (!tree.ok()) return Error::Wrap("failed to parse YAML", tree.error());
    progress(60, "Converting to JSON");
    if (Error err = WriteIndentedJson(*tree, out))
      return Error::Wrap("failed to marshal JSON", err);
    return {};
  }
  // On the event path, parsing and writing happen in one step, so 60 is reported only after the
  // JSON is already complete.
  progress(60, "Converting to JSON");
  return {};
}

Error yamlToJson(const std::string& input, const std::string& output,
                 const ProgressCallback& progress) {
  auto text = ReadWholeFile(input);
  if (!text.ok()) return Error::Wrap("failed to read file", text.error());
  progress(30, "Parsing YAML");
  std::string out;
  if (Error err = yamlTextToJson(*text, out, progress)) return err;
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
  // A context that already reports an error stops the conversion before any file is read.
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading input file");
  // The input's extension is not looked at here, so any target other than these two, including
  // "json", is treated as YAML to JSON.
  if (target == "yaml" || target == "yml") return jsonToYaml(input, output, progress);
  return yamlToJson(input, output, progress);
}

}  // namespace transmuto
