/*
 * Serialises a Value tree to indented JSON text and escapes strings for it. WriteIndentedJson
 * starts the recursive write at depth 0, and write visits the variant, appending to one shared
 * output string. Containers recurse one level deeper, and strings go through AppendJsonString. The
 * first error, a non-finite double or a non-string-keyed map, is returned at once, leaving
 * whatever was already appended in `out`.
 */
#include "backend/converters/data/JsonWriter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "backend/converters/data/NumberFormat.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Starts a new line indented two spaces per level, so depth 2 gives a line feed and four spaces.
void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Appends `value` at nesting `depth`; the opening bracket stays on the current line and each
// element starts its own indented line.
Error write(const Value& value, std::string& out, int depth) {
  return std::visit(
      [&](const auto& v) -> Error {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          // NaN and infinities have no JSON form; the message spells them in the default text
          // form, such as "+Inf".
          if (!std::isfinite(v)) {
            return Error::Make("json: unsupported value: " + FormatDefaultNumber(v));
          }
          out += FormatEcmaNumber(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          AppendJsonString(out, v);
        } else if constexpr (std::is_same_v<T, Array>) {
          // An empty container prints as "[]" with no line break inside.
          if (v.empty()) {
            out += "[]";
            return {};
          }
          out += '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            indent(out, depth + 1);
            if (Error err = write(v[i], out, depth + 1)) return err;
          }
          indent(out, depth);
          out += ']';
        } else if constexpr (std::is_same_v<T, Object>) {
          if (v.empty()) {
            out += "{}";
            return {};
          }
          // Sorts pointers rather than copying entries; stable_sort keeps equal keys in document
          // order, so the last one of a run is the last written.
          std::vector<const std::pair<std::string, Value>*> entries;
          entries.reserve(v.size());
          for (const auto& e : v) entries.push_back(&e);
          std::stable_sort(entries.begin(), entries.end(),
                           [](const auto* a, const auto* b) { return a->first < b->first; });
          out += '{';
          bool first = true;
          for (std::size_t i = 0; i < entries.size(); ++i) {
            // A repeated key keeps its last value.
            if (i + 1 < entries.size() && entries[i + 1]->first == entries[i]->first) continue;
            // `first` is used instead of `i` because skipped entries must not emit a comma.
            if (!first) out += ',';
            first = false;
            indent(out, depth + 1);
            AppendJsonString(out, entries[i]->first);
            out += ": ";
            if (Error err = write(entries[i]->second, out, depth + 1)) return err;
          }
          indent(out, depth);
          out += '}';
        } else {
          // The only remaining alternative is NonStringKeyedMap.
          return Error::Make("json: unsupported type: map with non-string key " + v.first_key);
        }
        return {};
      },
      value.v);
}

}  // namespace

// Bytes that cannot be copied as they are: controls, '"', '\\', '<', '>', '&', and every byte of
// a multi-byte sequence (checked for well-formed UTF-8 and for U+2028/U+2029).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  }
  return t;
}();

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes outside the table are plain ASCII and need no escape.
    if (!kSpecial[c]) {
      // Copy the run of plain ASCII at once.
      std::size_t j = i + 1;
      while (j < s.size() && !kSpecial[static_cast<unsigned char>(s[j])]) ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are encoded as E2 80 A8 and E2 80 A9; they are written as escapes while
    // other valid sequences are copied unchanged.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out += '"';
}

Error WriteIndentedJson(const Value& value, std::string& out) { return write(value, out, 0); }

}  // namespace transmuto
