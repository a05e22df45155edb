#include "backend/converters/data/YamlWriter.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "backend/converters/data/NumberFormat.h"
#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

constexpr int kIndent = 4;
constexpr char kHex[] = "0123456789ABCDEF";

// Bytes a double-quoted scalar cannot copy without a look: the quote, the backslash, controls,
// and the lead bytes of C1 controls, U+2028/U+2029 and the byte-order mark.
constexpr std::array<bool, 256> kQuotedSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c : {int{'"'}, int{'\\'}, 0x7F, 0xC2, 0xE2, 0xEF}) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kQuotedSpecial[c]) {
      // Copy the run of ordinary bytes at once.
      std::size_t j = i + 1;
      while (j < s.size() && !kQuotedSpecial[static_cast<unsigned char>(s[j])]) ++j;
      out.append(s.data() + i, j - i);
      i = j - 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]);  // C1 control U+0080..U+009F.
      out += "\\x";
      out += kHex[c1 >> 4];
      out += kHex[c1 & 0xF];
      ++i;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\L" : "\\P";
      i += 2;
    } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
               static_cast<unsigned char>(s[i + 2]) == 0xBF) {
      out += "\\uFEFF";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void appendString(std::string& out, std::string_view s) {
  if (CanWritePlain(s)) {
    out.append(s);
  } else {
    appendQuoted(out, s);
  }
}

void appendDouble(std::string& out, double x) {
  if (std::isnan(x)) {
    out += ".nan";
  } else if (std::isinf(x)) {
    out += x > 0 ? ".inf" : "-.inf";
  } else {
    AppendDefaultNumber(out, x);
  }
}

// The writer walks either of two trees: our own Value, or a parsed JSON document as it is (so
// JSON to YAML needs no second tree). Each adapter tells a node's kind, writes scalars, and lists
// the items of a sequence or the entries of a mapping.
struct ValueTree {
  using Node = const Value*;
  static bool isArray(Node n) { return std::holds_alternative<Array>(n->v); }
  static bool isObject(Node n) { return std::holds_alternative<Object>(n->v); }
  // Scalars and empty collections fit on the line of their key or dash.
  static bool isInline(Node n) {
    if (const auto* a = std::get_if<Array>(&n->v)) return a->empty();
    if (const auto* o = std::get_if<Object>(&n->v)) return o->empty();
    return true;
  }
  static Error appendInline(std::string& out, Node n) {
    return std::visit(
        [&](const auto& x) -> Error {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            out += "null";
          } else if constexpr (std::is_same_v<T, bool>) {
            out += x ? "true" : "false";
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out += std::to_string(x);
          } else if constexpr (std::is_same_v<T, double>) {
            appendDouble(out, x);
          } else if constexpr (std::is_same_v<T, std::string>) {
            appendString(out, x);
          } else if constexpr (std::is_same_v<T, Array>) {
            out += "[]";
          } else if constexpr (std::is_same_v<T, Object>) {
            out += "{}";
          } else {
            return Error::Make("cannot write a mapping with non-string keys");
          }
          return {};
        },
        n->v);
  }
  template <typename F>
  static void forEachItem(Node n, F&& f) {
    for (const Value& item : std::get<Array>(n->v)) f(&item);
  }
  template <typename F>
  static void forEachEntry(Node n, F&& f) {
    for (const auto& [k, v] : std::get<Object>(n->v)) f(std::string_view(k), &v);
  }
};

struct JsonTree {
  using Node = simdjson::dom::element;
  static bool isArray(Node n) { return n.type() == simdjson::dom::element_type::ARRAY; }
  static bool isObject(Node n) { return n.type() == simdjson::dom::element_type::OBJECT; }
  static bool isInline(Node n) {
    if (isArray(n)) return simdjson::dom::array(n).begin() == simdjson::dom::array(n).end();
    if (isObject(n)) return simdjson::dom::object(n).begin() == simdjson::dom::object(n).end();
    return true;
  }
  static Error appendInline(std::string& out, Node n) {
    using simdjson::dom::element_type;
    switch (n.type()) {
      case element_type::NULL_VALUE:
        out += "null";
        break;
      case element_type::BOOL:
        out += bool(n) ? "true" : "false";
        break;
      // Every JSON number is read as a double.
      case element_type::INT64:
        appendDouble(out, static_cast<double>(std::int64_t(n)));
        break;
      case element_type::UINT64:
        appendDouble(out, static_cast<double>(std::uint64_t(n)));
        break;
      case element_type::DOUBLE:
        appendDouble(out, double(n));
        break;
      case element_type::STRING:
        appendString(out, std::string_view(n));
        break;
      case element_type::ARRAY:
        out += "[]";
        break;
      case element_type::OBJECT:
        out += "{}";
        break;
    }
    return {};
  }
  template <typename F>
  static void forEachItem(Node n, F&& f) {
    for (simdjson::dom::element item : simdjson::dom::array(n)) f(item);
  }
  template <typename F>
  static void forEachEntry(Node n, F&& f) {
    for (simdjson::dom::key_value_pair kv : simdjson::dom::object(n)) f(kv.key, kv.value);
  }
};

template <typename Tree>
class BlockWriter {
 public:
  using Node = typename Tree::Node;
  explicit BlockWriter(std::string& out) : out_(out) {}

  Error write(Node n) {
    if (Tree::isInline(n)) {
      if (Error err = Tree::appendInline(out_, n)) return err;
      out_ += '\n';
      return {};
    }
    return writeBlock(n, 0, false);
  }

 private:
  // Writes a non-empty collection starting at column `indent`. When `continued` is true the
  // first line's indentation has already been written (after a "-   " dash).
  Error writeBlock(Node n, int indent, bool continued) {
    bool first = true;
    auto pad = [&] {
      if (!(first && continued)) out_.append(static_cast<std::size_t>(indent), ' ');
      first = false;
    };
    Error err;
    if (Tree::isArray(n)) {
      Tree::forEachItem(n, [&](Node item) {
        if (err) return;
        pad();
        if (Tree::isInline(item)) {
          out_ += "- ";
          err = Tree::appendInline(out_, item);
          out_ += '\n';
        } else {
          out_ += "-   ";
          err = writeBlock(item, indent + kIndent, true);
        }
      });
      return err;
    }
    if (!Tree::isObject(n)) return Error::Make("cannot write a mapping with non-string keys");
    // Entries sorted by key; the buffer is reused level by level.
    const std::size_t base = entries_.size();
    Tree::forEachEntry(n, [&](std::string_view k, Node v) { entries_.emplace_back(k, v); });
    sortEntries(base, static_cast<std::size_t>(indent / kIndent));
    const std::size_t end = entries_.size();
    for (std::size_t i = base; i < end && !err; ++i) {
      // A repeated key keeps its last value.
      if (i + 1 < end && entries_[i + 1].first == entries_[i].first) continue;
      pad();
      appendString(out_, entries_[i].first);
      const Node value = entries_[i].second;
      if (Tree::isInline(value)) {
        out_ += ": ";
        err = Tree::appendInline(out_, value);
        out_ += '\n';
      } else {
        out_ += ":\n";
        err = writeBlock(value, indent + kIndent, false);
      }
    }
    entries_.resize(base);
    return err;
  }

  // Sorts entries_[base, end) by key. Mappings at one level mostly repeat the keys of the one
  // before (the records of a table), so the order found for the last key sequence at each level
  // is kept and reused when the next mapping there has the same keys in the same order.
  void sortEntries(std::size_t base, std::size_t level) {
    const std::size_t count = entries_.size() - base;
    if (level >= orders_.size()) orders_.resize(level + 1);
    KeyOrder& cached = orders_[level];
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(base);
    const bool same = cached.keys.size() == count &&
                      std::equal(cached.keys.begin(), cached.keys.end(), first,
                                 [](std::string_view k, const auto& e) { return k == e.first; });
    if (!same) {
      cached.keys.clear();
      for (auto it = first; it != entries_.end(); ++it) cached.keys.push_back(it->first);
      cached.order.resize(count);
      for (std::size_t i = 0; i < count; ++i) cached.order[i] = i;
      std::stable_sort(cached.order.begin(), cached.order.end(), [&](std::size_t a, std::size_t b) {
        return NaturalKeyLess(cached.keys[a], cached.keys[b]);
      });
    }
    permuted_.clear();
    for (std::size_t i : cached.order) permuted_.push_back(entries_[base + i]);
    std::copy(permuted_.begin(), permuted_.end(), first);
  }

  struct KeyOrder {
    std::vector<std::string_view> keys;  // In document order; they point into the tree.
    std::vector<std::size_t> order;      // Positions in `keys`, sorted.
  };

  std::string& out_;
  std::vector<std::pair<std::string_view, Node>> entries_;
  std::vector<KeyOrder> orders_;  // Per nesting level.
  std::vector<std::pair<std::string_view, Node>> permuted_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool NaturalKeyLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t ie = i;
      std::size_t je = j;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (je < b.size() && isDigit(b[je])) ++je;
      std::size_t is = i;
      std::size_t js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      const std::string_view ra(a.data() + is, ie - is);
      const std::string_view rb(b.data() + js, je - js);
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      if (ra != rb) return ra < rb;
      // Equal values: fewer leading zeros first, then go on.
      if (ie - i != je - j) return ie - i < je - j;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

Error WriteYaml(const Value& value, std::string& out) {
  return BlockWriter<ValueTree>(out).write(&value);
}

Error WriteYaml(simdjson::dom::element json, std::string& out) {
  return BlockWriter<JsonTree>(out).write(json);
}

}  // namespace transmuto
