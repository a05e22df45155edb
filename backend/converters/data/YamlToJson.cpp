#include "backend/converters/data/YamlToJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/NumberFormat.h"
#include "backend/converters/data/YamlEvents.h"
#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

// The tree refuses deeper documents; this path hands them over to it.
constexpr std::size_t kMaxDepth = 1000;

// Writes JSON while the events arrive. A sequence's items go out in place; a mapping's entries
// go out in place too, each as `"key": value` after a line break and indentation, and are put
// in key order when the mapping ends (mostly they already are, or the mapping is small). The
// first event that needs the tree stops the walk.
class EventJsonWriter {
 public:
  EventJsonWriter(std::size_t max_nodes, std::string& out) : budget_(max_nodes), out_(out) {}

  Error take(fy_event* e) {
    switch (e->type) {
      case FYET_SCALAR:
        return scalar(e);
      case FYET_SEQUENCE_START:
        return open(false);
      case FYET_MAPPING_START:
        return open(true);
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END:
        return close();
      case FYET_ALIAS:
        return needsTree();
      default:
        return {};
    }
  }

  bool done() const { return done_; }

 private:
  // One mapping entry: its raw key in the frame's key buffer, and where its text starts in the
  // output (just after the comma that separates it from the entry before).
  struct Entry {
    std::size_t key_at;
    std::size_t key_size;
    std::size_t text_at;
  };
  struct Frame {
    bool mapping = false;
    bool want_key = true;   // Mappings: the next node is a key.
    std::size_t start = 0;  // Where the opening bracket is in the output.
    std::size_t items = 0;  // Sequences: items written so far.
    std::vector<Entry> entries;
    std::string keys;
    std::string_view key(const Entry& e) const { return {keys.data() + e.key_at, e.key_size}; }
  };

  static Error needsTree() { return Error::Make("the document needs the tree"); }

  Error count() {
    if (budget_ == 0) return needsTree();
    --budget_;
    return {};
  }

  Frame* top() { return depth_ == 0 ? nullptr : &frames_[depth_ - 1]; }

  void indent(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  // Before a node that is not a mapping key: the separator of a sequence item.
  Error beginNode() {
    if (done_) return needsTree();
    Frame* f = top();
    if (f == nullptr) return {};
    if (f->mapping) {
      if (f->want_key) return needsTree();  // A collection as a key.
      return {};
    }
    if (f->items++ > 0) out_ += ',';
    indent(depth_);
    return {};
  }

  // After a complete node: a mapping's value is in, or the document's root.
  void endNode() {
    if (Frame* f = top()) {
      if (f->mapping) f->want_key = true;
    } else {
      done_ = true;
    }
  }

  Error scalar(fy_event* e) {
    if (Error err = count()) return err;
    fy_token* token = e->scalar.value;
    const std::string_view text = YamlTokenText(token);
    const bool plain = fy_token_scalar_style(token) == FYSS_PLAIN;
    if (plain && text == "<<") return needsTree();  // A merge key (or a string the tree keeps).
    const bool string = ScalarIsTaggedString(YamlTokenText(e->scalar.tag), plain);
    const PlainScalar p = string ? PlainScalar{} : ClassifyPlainScalar(text);
    Frame* f = top();
    if (f != nullptr && f->mapping && f->want_key) {
      if (p.kind != PlainScalar::Kind::kString) return needsTree();
      return key(*f, text);
    }
    if (Error err = beginNode()) return err;
    switch (p.kind) {
      case PlainScalar::Kind::kNull:
        out_ += "null";
        break;
      case PlainScalar::Kind::kTrue:
        out_ += "true";
        break;
      case PlainScalar::Kind::kFalse:
        out_ += "false";
        break;
      case PlainScalar::Kind::kInteger: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, p.integer);
        out_.append(buf, r.ptr);
        break;
      }
      case PlainScalar::Kind::kFloat:
        if (!std::isfinite(p.number)) return needsTree();
        AppendEcmaNumber(out_, p.number);
        break;
      case PlainScalar::Kind::kString:
        AppendJsonString(out_, text);
        break;
    }
    endNode();
    return {};
  }

  Error key(Frame& f, std::string_view text) {
    if (!f.entries.empty()) out_ += ',';
    f.entries.push_back(Entry{f.keys.size(), text.size(), out_.size()});
    f.keys.append(text);
    indent(depth_);
    AppendJsonString(out_, text);
    out_ += ": ";
    f.want_key = false;
    return {};
  }

  Error open(bool mapping) {
    if (depth_ >= kMaxDepth) return needsTree();
    if (Error err = count()) return err;
    if (Error err = beginNode()) return err;
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.mapping = mapping;
    f.want_key = true;
    f.start = out_.size();
    f.items = 0;
    f.entries.clear();
    f.keys.clear();
    out_ += mapping ? '{' : '[';
    return {};
  }

  Error close() {
    Frame* f = top();
    if (f == nullptr || (f->mapping && !f->want_key)) return needsTree();
    if (f->mapping && !f->entries.empty() && !sortEntries(*f)) return needsTree();
    const bool empty = f->mapping ? f->entries.empty() : f->items == 0;
    --depth_;
    if (!empty) indent(depth_);
    out_ += f->mapping ? '}' : ']';
    endNode();
    return {};
  }

  // Puts the entries of `f` (written in document order) in ascending byte order of their keys;
  // false when a key repeats.
  bool sortEntries(const Frame& f) {
    const std::vector<Entry>& entries = f.entries;
    bool sorted = true;
    for (std::size_t i = 1; i < entries.size() && sorted; ++i) {
      sorted = f.key(entries[i - 1]) < f.key(entries[i]);
    }
    if (sorted) return true;
    order_.resize(entries.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return f.key(entries[a]) < f.key(entries[b]); });
    for (std::size_t i = 1; i < order_.size(); ++i) {
      if (f.key(entries[order_[i - 1]]) == f.key(entries[order_[i]])) return false;
    }
    // Entry i runs up to the comma before entry i + 1, the last one to the end of the output.
    auto textEnd = [&](std::size_t i) {
      return i + 1 < entries.size() ? entries[i + 1].text_at - 1 : out_.size();
    };
    scratch_.clear();
    for (std::size_t k = 0; k < order_.size(); ++k) {
      if (k > 0) scratch_ += ',';
      const Entry& e = entries[order_[k]];
      scratch_.append(out_, e.text_at, textEnd(order_[k]) - e.text_at);
    }
    out_.resize(f.start + 1);
    out_ += scratch_;
    return true;
  }

  std::size_t budget_;
  std::string& out_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest keep their buffers.
  std::size_t depth_ = 0;
  bool done_ = false;
  std::vector<std::size_t> order_;
  std::string scratch_;
};

}  // namespace

bool WriteYamlAsJson(std::string_view text, std::size_t max_nodes, std::string& out) {
  out.clear();
  YamlEventParser parser;
  if (parser.Open(text)) return false;
  EventJsonWriter writer(max_nodes, out);
  if (parser.ForEachEventOfFirstDocument([&](fy_event* e) { return writer.take(e); })) {
    return false;
  }
  if (!writer.done()) out = "null";  // No document at all.
  return true;
}

}  // namespace transmuto
