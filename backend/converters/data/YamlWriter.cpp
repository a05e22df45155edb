#include "backend/converters/data/YamlWriter.h"

#include <algorithm>
#include <cmath>

#include "backend/converters/data/NumberFormat.h"
#include "backend/converters/data/YamlScalar.h"

namespace transmuto {

namespace {

constexpr int kIndent = 4;
constexpr char kHex[] = "0123456789ABCDEF";

void appendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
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

void appendString(std::string& out, const std::string& s) {
  if (CanWritePlain(s)) {
    out += s;
  } else {
    appendQuoted(out, s);
  }
}

// Scalars and empty collections fit on the line of their key or dash.
bool isInline(const Value& v) {
  if (const auto* a = std::get_if<Array>(&v.v)) return a->empty();
  if (const auto* o = std::get_if<Object>(&v.v)) return o->empty();
  return true;
}

Error appendInline(std::string& out, const Value& v) {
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
          if (std::isnan(x)) {
            out += ".nan";
          } else if (std::isinf(x)) {
            out += x > 0 ? ".inf" : "-.inf";
          } else {
            out += FormatDefaultNumber(x);
          }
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
      v.v);
}

// Writes a non-empty collection starting at column `indent`. When `continued` is true the first
// line's indentation has already been written (after a "-   " dash).
Error writeBlock(std::string& out, const Value& v, int indent, bool continued) {
  auto pad = [&](bool first) {
    if (!(first && continued)) out.append(static_cast<std::size_t>(indent), ' ');
  };
  if (const auto* arr = std::get_if<Array>(&v.v)) {
    for (std::size_t i = 0; i < arr->size(); ++i) {
      pad(i == 0);
      const Value& item = (*arr)[i];
      if (isInline(item)) {
        out += "- ";
        if (Error err = appendInline(out, item)) return err;
        out += '\n';
      } else {
        out += "-   ";
        if (Error err = writeBlock(out, item, indent + kIndent, true)) return err;
      }
    }
    return {};
  }
  const auto* obj = std::get_if<Object>(&v.v);
  if (obj == nullptr) return Error::Make("cannot write a mapping with non-string keys");
  std::vector<const std::pair<std::string, Value>*> entries;
  entries.reserve(obj->size());
  for (const auto& e : *obj) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return NaturalKeyLess(a->first, b->first); });
  bool first = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A repeated key keeps its last value.
    if (i + 1 < entries.size() && entries[i + 1]->first == entries[i]->first) continue;
    pad(first);
    first = false;
    appendString(out, entries[i]->first);
    const Value& value = entries[i]->second;
    if (isInline(value)) {
      out += ": ";
      if (Error err = appendInline(out, value)) return err;
      out += '\n';
    } else {
      out += ":\n";
      if (Error err = writeBlock(out, value, indent + kIndent, false)) return err;
    }
  }
  return {};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool NaturalKeyLess(const std::string& a, const std::string& b) {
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
  if (isInline(value)) {
    if (Error err = appendInline(out, value)) return err;
    out += '\n';
    return {};
  }
  return writeBlock(out, value, 0, false);
}

}  // namespace transmuto
