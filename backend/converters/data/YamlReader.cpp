#include "backend/converters/data/YamlReader.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/converters/data/YamlEvents.h"
#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

constexpr std::size_t kMaxDepth = 1000;
// Mappings up to this size find repeated keys by a linear scan; larger ones keep a hash set.
constexpr std::size_t kLinearKeyScan = 16;

std::string markText(const fy_mark* m) {
  if (m == nullptr) return "";
  return "line " + std::to_string(m->line + 1) + ", column " + std::to_string(m->column + 1) + ": ";
}

// A mapping or sequence being filled, with what the next event means for it.
struct Frame {
  bool mapping = false;
  Value value;  // Array or Object.
  std::string anchor;
  std::size_t nodes_at_start = 0;  // Node count when the collection started.
  // Mappings only: a key waiting for its value.
  bool have_key = false;
  bool key_is_string = false;
  bool key_is_merge = false;
  std::string key;
  bool key_placed = false;  // key_at holds where the key starts (for a repeated-key error)
  fy_mark key_at{};
  bool non_string_key = false;
  std::string first_bad_key;
  std::unordered_set<std::string> literal_keys;  // Filled once the mapping outgrows the scan.
  std::vector<bool> merged;                      // Per entry: came from a "<<" merge.
};

struct Anchor {
  Value value;
  std::size_t nodes = 0;
};

// Builds our tree straight from the parser's events. Anchors live in a hash table, so an alias
// costs one lookup plus the copy of its target; every node created, aliased copies included,
// is counted against the budget, which refuses documents that aliases blow up.
class EventBuilder {
 public:
  EventBuilder(YamlEventParser& parser, std::size_t max_nodes)
      : parser_(parser), budget_(max_nodes) {}

  // Takes one event of the first document; done() once its root node is complete.
  Error take(fy_event* e) {
    switch (e->type) {
      case FYET_SCALAR:
        return scalar(e);
      case FYET_ALIAS:
        return alias(e);
      case FYET_SEQUENCE_START:
        return open(false, e->sequence_start.anchor);
      case FYET_MAPPING_START:
        return open(true, e->mapping_start.anchor);
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END:
        return close();
      default:
        return {};
    }
  }

  bool done() const { return done_; }
  Value& root() { return root_; }

 private:
  Error count(std::size_t n) {
    if (n > budget_) return Error::Make("document expands to too many nodes (alias bomb?)");
    budget_ -= n;
    nodes_ += n;
    return {};
  }

  Error scalar(fy_event* e) {
    if (Error err = count(1)) return err;
    fy_token* token = e->scalar.value;
    const std::string_view text = parser_.ScalarText(token);
    const std::string_view tag = YamlTokenText(e->scalar.tag);
    const bool plain = fy_token_scalar_style(token) == FYSS_PLAIN;
    Value v;
    if (ScalarIsTaggedString(tag, plain)) {
      v.v = std::string(text);
    } else {
      v = ResolvePlainScalar(text);
    }
    if (e->scalar.anchor != nullptr) remember(YamlTokenText(e->scalar.anchor), v, 1);
    const bool merge = plain && text == "<<";
    return place(std::move(v), token, text, merge);
  }

  Error alias(fy_event* e) {
    const std::string_view name = YamlTokenText(e->alias.anchor);
    auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) {
      return Error::Make(markText(fy_token_start_mark(e->alias.anchor)) + "unknown anchor");
    }
    if (Error err = count(it->second.nodes)) return err;
    return place(Value(it->second.value), e->alias.anchor, name, false);
  }

  Error open(bool mapping, fy_token* anchor) {
    if (stack_.size() >= kMaxDepth) return Error::Make("document nested deeper than 1000 levels");
    if (Error err = count(1)) return err;
    Frame& f = stack_.emplace_back();
    f.mapping = mapping;
    if (mapping) {
      f.value.v = Object{};
    } else {
      f.value.v = Array{};
    }
    if (anchor != nullptr) f.anchor = std::string(YamlTokenText(anchor));
    f.nodes_at_start = nodes_ - 1;
    return {};
  }

  Error close() {
    if (stack_.empty()) return Error::Make("unbalanced YAML events");
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.mapping && f.non_string_key) f.value.v = NonStringKeyedMap{f.first_bad_key};
    if (!f.anchor.empty()) remember(f.anchor, f.value, nodes_ - f.nodes_at_start);
    return place(std::move(f.value), nullptr, {}, false);
  }

  void remember(std::string_view name, const Value& v, std::size_t nodes) {
    Anchor& a = anchors_[std::string(name)];
    a.value = v;
    a.nodes = nodes;
  }

  // Puts a finished node where the document expects it: the root, a sequence item, a mapping
  // key or a mapping value. `raw` is a scalar's text, for the error about a non-string key.
  Error place(Value v, fy_token* token, std::string_view raw, bool merge) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return {};
    }
    Frame& f = stack_.back();
    if (!f.mapping) {
      std::get<Array>(f.value.v).push_back(std::move(v));
      return {};
    }
    if (!f.have_key) {
      f.have_key = true;
      const fy_mark* m = token ? fy_token_start_mark(token) : nullptr;
      f.key_placed = m != nullptr;
      if (m != nullptr) f.key_at = *m;
      f.key_is_merge = merge;
      auto* s = std::get_if<std::string>(&v.v);
      f.key_is_string = s != nullptr;
      if (s != nullptr) {
        f.key = std::move(*s);
      } else if (!f.non_string_key) {
        f.non_string_key = true;
        f.first_bad_key = raw.empty() && token == nullptr ? "(complex key)" : std::string(raw);
      }
      return {};
    }
    f.have_key = false;
    if (f.key_is_merge) return mergeInto(f, v);
    if (!f.key_is_string) return {};
    Object& obj = std::get<Object>(f.value.v);
    if (isLiteralKey(f, f.key)) {
      return Error::Make(markText(f.key_placed ? &f.key_at : nullptr) + "duplicate key");
    }
    if (!f.literal_keys.empty() || obj.size() >= kLinearKeyScan) {
      if (f.literal_keys.empty()) {
        for (std::size_t i = 0; i < obj.size(); ++i) {
          if (!f.merged[i]) f.literal_keys.insert(obj[i].first);
        }
      }
      f.literal_keys.insert(f.key);
    }
    obj.emplace_back(std::move(f.key), std::move(v));
    f.merged.push_back(false);
    return {};
  }

  static bool isLiteralKey(const Frame& f, const std::string& key) {
    if (!f.literal_keys.empty()) return f.literal_keys.count(key) != 0;
    const Object& obj = std::get<Object>(f.value.v);
    for (std::size_t i = 0; i < obj.size(); ++i) {
      if (!f.merged[i] && obj[i].first == key) return true;
    }
    return false;
  }

  // "<<: *base" or "<<: [*a, *b]": entries of the merged maps that the map does not hold yet;
  // earlier sources win over later ones.
  static Error mergeInto(Frame& f, const Value& merged) {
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
    Object& obj = std::get<Object>(f.value.v);
    std::unordered_set<std::string_view> present;
    for (const auto& e : obj) present.insert(e.first);
    std::vector<std::pair<std::string, Value>> added;
    for (const Object* src : sources) {
      for (const auto& [k, v] : *src) {
        if (present.insert(k).second) added.emplace_back(k, v);
      }
    }
    // `present` points into `obj` and the sources: append only once it is no longer used.
    present.clear();
    for (auto& e : added) {
      obj.push_back(std::move(e));
      f.merged.push_back(true);
    }
    return {};
  }

  YamlEventParser& parser_;
  std::size_t budget_;
  std::size_t nodes_ = 0;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, Anchor> anchors_;
  Value root_;
  bool done_ = false;
};

}  // namespace

ErrorOr<Value> ParseYaml(std::string_view text, std::size_t max_nodes) {
  YamlEventParser parser;
  if (Error err = parser.Open(text)) return err;
  EventBuilder builder(parser, max_nodes);
  if (Error err =
          parser.ForEachEventOfFirstDocument([&](fy_event* e) { return builder.take(e); })) {
    return err;
  }
  if (!builder.done()) return Value{nullptr};  // No document at all.
  return std::move(builder.root());
}

}  // namespace transmuto
