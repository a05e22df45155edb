/*
 * Turns the first YAML document of `text` into JSON text, first with the block scanner and
 * otherwise from libfyaml's events. takeEvent hands each event to the YamlJsonWriter. An anchor
 * goes to the writer before the scalar or collection start that carries it. An alias goes over
 * only by name. Any Error from the parser or writer makes the event path return false.
 */
#include "backend/converters/data/YamlToJson.h"

#include "backend/converters/data/YamlBlockScanner.h"
#include "backend/converters/data/YamlEvents.h"
#include "backend/converters/data/YamlJsonWriter.h"

namespace transmuto {

namespace {

Error anchor(YamlJsonWriter& writer, fy_token* name) {
  return name == nullptr ? Error{} : writer.Anchor(YamlTokenText(name));
}

Error takeEvent(YamlEventParser& parser, YamlJsonWriter& writer, fy_event* e) {
  switch (e->type) {
    case FYET_SCALAR: {
      fy_token* token = e->scalar.value;
      // The anchor name reaches the writer just before the node that carries it, in event order.
      if (Error err = anchor(writer, e->scalar.anchor)) return err;
      return writer.Scalar(parser.ScalarText(token), fy_token_scalar_style(token) == FYSS_PLAIN,
                           YamlTokenText(e->scalar.tag));
    }
    case FYET_SEQUENCE_START:
      if (Error err = anchor(writer, e->sequence_start.anchor)) return err;
      return writer.Open(false);
    case FYET_MAPPING_START:
      if (Error err = anchor(writer, e->mapping_start.anchor)) return err;
      return writer.Open(true);
    case FYET_SEQUENCE_END:
    case FYET_MAPPING_END:
      return writer.Close();
    case FYET_ALIAS:
      return writer.Alias(YamlTokenText(e->alias.anchor));
    default:
      return {};
  }
}

}  // namespace

bool WriteYamlEventsAsJson(std::string_view text, std::size_t max_nodes, std::string& out) {
  out.clear();
  YamlEventParser parser;
  if (parser.Open(text)) return false;
  YamlJsonWriter writer(max_nodes, out);
  if (parser.ForEachEventOfFirstDocument(
          [&](fy_event* e) { return takeEvent(parser, writer, e); })) {
    return false;
  }
  // An input with no document never completes a root, so the output is null, like ParseYaml's
  // tree.
  if (!writer.Done()) out = "null";  // No document at all.
  return true;
}

bool WriteYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out) {
  // If the block scanner declines, the event path clears `out` before writing, so a partial
  // scanner result never survives.
  return WriteBlockYamlAsJson(text, max_nodes, out) || WriteYamlEventsAsJson(text, max_nodes, out);
}

}  // namespace transmuto
