#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// Writes indented JSON while a YAML document's nodes arrive, in document order, from any reader
// of YAML: the bytes WriteIndentedJson gives for ParseYaml's tree of the same document. A
// sequence's items go out in place; a mapping's entries go out in place too, each as
// `"key": value` after a line break and indentation, and are put in key order when the mapping
// ends (mostly they already are, or the mapping is small). Whatever only the tree handles (a
// merge key, a key that is not a string, a repeated key, a number JSON cannot hold, more than
// 1000 levels, more nodes than the budget, an alias of an anchor not yet complete) makes a call
// fail; the caller then leaves the document to the tree. An alias repeats the JSON text of its
// anchored node, indented for where it stands, and counts as many nodes as the tree's copy.
class YamlJsonWriter {
 public:
  YamlJsonWriter(std::size_t max_nodes, std::string& out) : budget_(max_nodes), out_(out) {}

  // A scalar's text after unescaping; `plain` for the plain style; `tag` as written (empty for
  // none).
  Error Scalar(std::string_view text, bool plain, std::string_view tag);
  Error Open(bool mapping);
  Error Close();
  // Names the next node (a value, not a key) for later aliases; an anchor redefined later
  // replaces the earlier one from there on, as in the tree.
  Error Anchor(std::string_view name);
  // A node that repeats the last complete node anchored as `name`.
  Error Alias(std::string_view name);
  // True once the document's root node is complete.
  bool Done() const { return done_; }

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
    std::size_t nodes_at_start = 0;
    std::string anchor;  // Empty for none.
    std::vector<Entry> entries;
    std::string keys;
    std::string_view key(const Entry& e) const { return {keys.data() + e.key_at, e.key_size}; }
  };

  // What an anchor names: its node's JSON text, written at `depth`, and the node count of the
  // tree's copy.
  struct Anchored {
    std::string json;
    std::size_t depth = 0;
    std::size_t nodes = 0;
  };

  Error count(std::size_t n = 1);
  void remember(std::string name, std::size_t text_at, std::size_t depth, std::size_t nodes);
  Frame* top() { return depth_ == 0 ? nullptr : &frames_[depth_ - 1]; }
  void indent(std::size_t depth);
  Error beginNode();
  void endNode();
  Error key(Frame& f, std::string_view text);
  bool sortEntries(const Frame& f);

  std::size_t budget_;
  std::size_t nodes_ = 0;  // Counted so far.
  std::string& out_;
  std::string pending_anchor_;
  bool anchor_pending_ = false;
  std::unordered_map<std::string, Anchored> anchors_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest keep their buffers.
  std::size_t depth_ = 0;
  bool done_ = false;
  std::vector<std::size_t> order_;
  std::string scratch_;
};

// The error a writer call returns for what only the tree handles.
Error YamlNeedsTree();

}  // namespace transmuto
