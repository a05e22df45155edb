#include "backend/converters/data/YamlReader.h"

#include <libfyaml.h>
#include <simdjson.h>

#include <memory>
#include <string>

#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

constexpr int kMaxDepth = 1000;

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

std::string_view tagOf(fy_node* n) {
  std::size_t len = 0;
  const char* tag = fy_node_get_tag(n, &len);
  return tag ? std::string_view(tag, len) : std::string_view();
}

class Builder {
 public:
  explicit Builder(std::size_t max_nodes) : budget_(max_nodes) {}

  Error build(fy_node* n, Value& out, int depth) {
    if (n == nullptr) {
      out.v = nullptr;
      return {};
    }
    if (depth > kMaxDepth) return Error::Make("document nested deeper than 1000 levels");
    if (budget_ == 0) return Error::Make("document expands to too many nodes (alias bomb?)");
    --budget_;
    if (fy_node_is_alias(n)) {
      fy_node* target = fy_node_resolve_alias(n);
      if (target == nullptr) return Error::Make("unknown anchor in alias");
      return build(target, out, depth + 1);
    }
    switch (fy_node_get_type(n)) {
      case FYNT_SCALAR:
        return scalar(n, out);
      case FYNT_SEQUENCE: {
        Array arr;
        void* iter = nullptr;
        while (fy_node* item = fy_node_sequence_iterate(n, &iter)) {
          arr.emplace_back();
          if (Error err = build(item, arr.back(), depth + 1)) return err;
        }
        out.v = std::move(arr);
        return {};
      }
      case FYNT_MAPPING:
        return mapping(n, out, depth);
    }
    return Error::Make("unknown node type");
  }

 private:
  Error scalar(fy_node* n, Value& out) {
    std::size_t len = 0;
    const char* text = fy_node_get_scalar(n, &len);
    const std::string_view s(text ? text : "", text ? len : 0);
    const std::string_view tag = tagOf(n);
    const bool plain = fy_node_get_style(n) == FYNS_PLAIN;
    if (tag == "tag:yaml.org,2002:str" || tag == "!!str" || (!plain && tag.empty()) || tag == "!") {
      out.v = std::string(s);
      return {};
    }
    out = ResolvePlainScalar(s);
    return {};
  }

  Error mapping(fy_node* n, Value& out, int depth) {
    Object obj;
    bool non_string_key = false;
    std::string first_bad_key;
    void* iter = nullptr;
    while (fy_node_pair* pair = fy_node_mapping_iterate(n, &iter)) {
      fy_node* key_node = fy_node_pair_key(pair);
      fy_node* value_node = fy_node_pair_value(pair);
      Value key;
      if (Error err = build(key_node, key, depth + 1)) return err;
      const auto* key_text = std::get_if<std::string>(&key.v);
      const bool merge = key_text && *key_text == "<<" && key_node != nullptr &&
                         fy_node_get_style(key_node) == FYNS_PLAIN;
      if (merge) {
        if (Error err = mergeInto(obj, value_node, depth)) return err;
        continue;
      }
      if (key_text == nullptr) {
        if (!non_string_key) {
          non_string_key = true;
          std::size_t len = 0;
          const char* raw = key_node ? fy_node_get_scalar(key_node, &len) : nullptr;
          first_bad_key = raw ? std::string(raw, len) : std::string("(complex key)");
        }
        continue;
      }
      obj.emplace_back(*key_text, Value{});
      if (Error err = build(value_node, obj.back().second, depth + 1)) return err;
    }
    if (non_string_key) {
      out.v = NonStringKeyedMap{first_bad_key};
    } else {
      out.v = std::move(obj);
    }
    return {};
  }

  // "<<: *base" or "<<: [*a, *b]": entries of the merged maps that the map does not set itself.
  Error mergeInto(Object& obj, fy_node* value_node, int depth) {
    Value merged;
    if (Error err = build(value_node, merged, depth + 1)) return err;
    std::vector<const Object*> sources;
    if (const auto* o = std::get_if<Object>(&merged.v)) {
      sources.push_back(o);
    } else if (const auto* a = std::get_if<Array>(&merged.v)) {
      for (const auto& item : *a) {
        const auto* m = std::get_if<Object>(&item.v);
        if (m == nullptr) return Error::Make("map merge requires map or sequence of maps");
        sources.push_back(m);
      }
    } else {
      return Error::Make("map merge requires map or sequence of maps");
    }
    for (const Object* src : sources) {
      for (const auto& [k, v] : *src) {
        bool present = false;
        for (const auto& e : obj) present = present || e.first == k;
        if (!present) obj.emplace_back(k, v);
      }
    }
    return {};
  }

  std::size_t budget_;
};

}  // namespace

ErrorOr<Value> ParseYaml(std::string_view text, std::size_t max_nodes) {
  // YAML text is Unicode, and libfyaml's scanner loops forever on some bytes that are not UTF-8
  // (a stray 0xFE in a directive line): refuse them before the parser sees them.
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    return Error::Make("the YAML input is not valid UTF-8");
  }
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.colorize = false;
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&dcfg));
  if (!diag) return Error::Make("cannot create the YAML diagnostics");
  fy_diag_set_collect_errors(diag.get(), true);

  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
  if (!parser) return Error::Make("cannot create the YAML parser");
  if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    return Error::Make("cannot read the YAML input");
  }
  fy_document* doc = fy_parse_load_document(parser.get());
  auto collected = [&]() -> std::string {
    void* it = nullptr;
    std::string msg;
    while (fy_diag_error* e = fy_diag_errors_iterate(diag.get(), &it)) {
      if (!msg.empty()) break;
      msg = "line " + std::to_string(e->line + 1) + ", column " + std::to_string(e->column + 1) +
            ": " + (e->msg ? e->msg : "error");
    }
    return msg;
  };
  if (doc == nullptr) {
    if (fy_parser_get_stream_error(parser.get())) {
      std::string msg = collected();
      return Error::Make(msg.empty() ? "invalid YAML" : msg);
    }
    return Value{nullptr};  // No document at all.
  }
  Value out;
  Builder builder(max_nodes);
  Error err = builder.build(fy_document_root(doc), out, 0);
  fy_parse_document_destroy(parser.get(), doc);
  if (err) return err;
  return out;
}

}  // namespace transmuto
