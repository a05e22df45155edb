#include "backend/converters/data/YamlJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "backend/converters/data/JsonWriter.h"
#include "backend/converters/data/NumberFormat.h"
#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

// The tree refuses deeper documents; this path hands them over to it.
constexpr std::size_t kMaxDepth = 1000;

}  // namespace

Error YamlNeedsTree() { return Error::Make("the document needs the tree"); }

Error YamlJsonWriter::count(std::size_t n) {
  if (n > budget_) return YamlNeedsTree();
  budget_ -= n;
  nodes_ += n;
  return {};
}

void YamlJsonWriter::indent(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

// Before a node that is not a mapping key: the separator of a sequence item.
Error YamlJsonWriter::beginNode() {
  if (done_) return YamlNeedsTree();
  Frame* f = top();
  if (f == nullptr) return {};
  if (f->mapping) {
    if (f->want_key) return YamlNeedsTree();  // A collection as a key.
    return {};
  }
  if (f->items++ > 0) out_ += ',';
  indent(depth_);
  return {};
}

// After a complete node: a mapping's value is in, or the document's root.
void YamlJsonWriter::endNode() {
  if (Frame* f = top()) {
    if (f->mapping) f->want_key = true;
  } else {
    done_ = true;
  }
}

Error YamlJsonWriter::Scalar(std::string_view text, bool plain, std::string_view tag) {
  if (Error err = count()) return err;
  if (plain && text == "<<") return YamlNeedsTree();  // A merge key (or a string the tree keeps).
  const bool string = ScalarIsTaggedString(tag, plain);
  const PlainScalar p = string ? PlainScalar{} : ClassifyPlainScalar(text);
  Frame* f = top();
  if (f != nullptr && f->mapping && f->want_key) {
    if (p.kind != PlainScalar::Kind::kString || anchor_pending_) return YamlNeedsTree();
    return key(*f, text);
  }
  if (Error err = beginNode()) return err;
  const std::size_t text_at = out_.size();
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
      if (!std::isfinite(p.number)) return YamlNeedsTree();
      AppendEcmaNumber(out_, p.number);
      break;
    case PlainScalar::Kind::kString:
      AppendJsonString(out_, text);
      break;
  }
  if (anchor_pending_) {
    remember(std::move(pending_anchor_), text_at, depth_, 1);
    anchor_pending_ = false;
  }
  endNode();
  return {};
}

Error YamlJsonWriter::Anchor(std::string_view name) {
  if (anchor_pending_ || name.empty()) return YamlNeedsTree();
  pending_anchor_.assign(name);
  anchor_pending_ = true;
  return {};
}

void YamlJsonWriter::remember(std::string name, std::size_t text_at, std::size_t depth,
                              std::size_t nodes) {
  Anchored& a = anchors_[std::move(name)];
  a.json.assign(out_, text_at);
  a.depth = depth;
  a.nodes = nodes;
}

// The anchored node's text goes out again with each of its line breaks indented for this depth
// instead of the anchor's (JSON strings hold no raw line breaks, so every one is an indent).
Error YamlJsonWriter::Alias(std::string_view name) {
  if (anchor_pending_) return YamlNeedsTree();
  const auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) return YamlNeedsTree();
  const Anchored& a = it->second;
  if (Error err = count(a.nodes)) return err;
  Frame* f = top();
  if (f != nullptr && f->mapping && f->want_key) return YamlNeedsTree();  // An alias as a key.
  if (Error err = beginNode()) return err;
  const std::string_view json = a.json;
  const std::size_t skip = 2 * a.depth;
  std::size_t from = 0;
  for (std::size_t nl = json.find('\n'); nl != std::string_view::npos; nl = json.find('\n', from)) {
    out_.append(json, from, nl - from);
    indent(depth_);
    from = nl + 1 + skip;
  }
  out_.append(json, from);
  endNode();
  return {};
}

Error YamlJsonWriter::key(Frame& f, std::string_view text) {
  if (!f.entries.empty()) out_ += ',';
  f.entries.push_back(Entry{f.keys.size(), text.size(), out_.size()});
  f.keys.append(text);
  indent(depth_);
  AppendJsonString(out_, text);
  out_ += ": ";
  f.want_key = false;
  return {};
}

Error YamlJsonWriter::Open(bool mapping) {
  if (depth_ >= kMaxDepth) return YamlNeedsTree();
  if (Error err = count()) return err;
  if (Error err = beginNode()) return err;
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.mapping = mapping;
  f.want_key = true;
  f.start = out_.size();
  f.items = 0;
  f.nodes_at_start = nodes_ - 1;
  f.anchor.clear();
  if (anchor_pending_) {
    f.anchor.swap(pending_anchor_);
    anchor_pending_ = false;
  }
  f.entries.clear();
  f.keys.clear();
  out_ += mapping ? '{' : '[';
  return {};
}

Error YamlJsonWriter::Close() {
  Frame* f = top();
  if (f == nullptr || (f->mapping && !f->want_key) || anchor_pending_) return YamlNeedsTree();
  if (f->mapping && !f->entries.empty() && !sortEntries(*f)) return YamlNeedsTree();
  const bool empty = f->mapping ? f->entries.empty() : f->items == 0;
  --depth_;
  if (!empty) indent(depth_);
  out_ += f->mapping ? '}' : ']';
  if (!f->anchor.empty())
    remember(std::move(f->anchor), f->start, depth_, nodes_ - f->nodes_at_start);
  endNode();
  return {};
}

// Puts the entries of `f` (written in document order) in ascending byte order of their keys;
// false when a key repeats.
bool YamlJsonWriter::sortEntries(const Frame& f) {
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

}  // namespace transmuto
