/*
 * Reads and interprets JSON for the data converters. ReadPaddedFile loads a file into a simdjson
 * padded buffer, and ParseJsonDom parses that buffer into a DOM whose elements stay tied to the
 * caller's parser. Two recursive walkers turn an element into either the text of a CSV cell or a
 * generic Value tree. Huge-page advice is given for the file buffer and for the parser's tape and
 * string buffers, which are sized from the input length. Both walkers turn every number into a
 * double, so integers beyond 2^53 lose precision.
 */
#include "backend/converters/data/JsonReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backend/converters/data/NumberFormat.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/UniqueFd.h"

namespace transmuto {

ErrorOr<simdjson::padded_string> ReadPaddedFile(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return Error::Make(SystemErrorText("open", path, errno));
  const int fd = file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::Make(SystemErrorText("stat", path, errno));
  // The size comes from fstat once. A file that shrinks while being read is caught below, while
  // one that grows is read only up to its old size.
  simdjson::padded_string buf(static_cast<std::size_t>(st.st_size));
  AdviseHugePages(buf.data(), buf.size());
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    // A read interrupted by a signal is retried rather than failing the conversion.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Make(SystemErrorText("read", path, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != buf.size()) return Error::Make("read " + path + ": file changed while reading");
  return buf;
}

ErrorOr<simdjson::dom::element> ParseJsonDom(simdjson::dom::parser& parser,
                                             const simdjson::padded_string& text) {
  // A leading UTF-8 byte-order mark is refused outright, with a message that names it.
  if (text.size() >= 3 && static_cast<unsigned char>(text.data()[0]) == 0xEF &&
      static_cast<unsigned char>(text.data()[1]) == 0xBB &&
      static_cast<unsigned char>(text.data()[2]) == 0xBF) {
    return Error::Make("invalid character 'ï' looking for beginning of value (byte-order mark)");
  }
  // Capacity never drops below 64, so a 10-byte text still allocates for 64 bytes.
  const std::size_t capacity = text.size() < 64 ? 64 : text.size();
  if (auto err = parser.allocate(capacity, kMaxJsonDepth)) {
    return Error::Make(simdjson::error_message(err));
  }
  // The tape and string buffers the parser just allocated, by the sizes it gives them.
  AdviseHugePages(parser.doc.tape.get(), (capacity + 3 + 63) / 64 * 64 * sizeof(std::uint64_t));
  // Worked example for capacity 1000: the tape gets (1000 + 3 + 63) / 64 × 64 = 1024 words, or
  // 8192 bytes, and the string buffer gets 5 × 1000 / 3 = 1666 bytes.
  AdviseHugePages(parser.doc.string_buf.get(), 5 * capacity / 3);
  simdjson::dom::element root;
  // Passing false tells simdjson not to copy the input, because the padded string already carries
  // the padding; the text must therefore outlive the returned element.
  if (auto err = parser.parse(text.data(), text.size(), false).get(root)) {
    if (err == simdjson::DEPTH_ERROR) {
      return Error::Make("document nested deeper than " + std::to_string(kMaxJsonDepth) +
                         " levels");
    }
    // An empty text gets a message of its own instead of simdjson's generic one.
    if (err == simdjson::EMPTY) return Error::Make("unexpected end of JSON input");
    return Error::Make(simdjson::error_message(err));
  }
  return root;
}

void AppendDefaultRendering(std::string& out, simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::STRING:
      out += std::string_view(e);
      return;
    case element_type::BOOL:
      out += bool(e) ? "true" : "false";
      return;
    case element_type::NULL_VALUE:
      out += "<nil>";
      return;
    case element_type::INT64:
      // Integers are widened to double before formatting, so 9007199254740993 renders the same as
      // 9007199254740992.
      AppendDefaultNumber(out, static_cast<double>(std::int64_t(e)));
      return;
    case element_type::UINT64:
      AppendDefaultNumber(out, static_cast<double>(std::uint64_t(e)));
      return;
    case element_type::DOUBLE:
      AppendDefaultNumber(out, double(e));
      return;
    case element_type::ARRAY: {
      out += '[';
      bool first = true;
      for (simdjson::dom::element item : simdjson::dom::array(e)) {
        if (!first) out += ' ';
        first = false;
        AppendDefaultRendering(out, item);
      }
      out += ']';
      return;
    }
    case element_type::OBJECT: {
      std::vector<simdjson::dom::key_value_pair> entries;
      for (simdjson::dom::key_value_pair kv : simdjson::dom::object(e)) entries.push_back(kv);
      // The stable sort keeps repeats of a key in document order. The loop below skips any entry
      // followed by an equal key, so only the last value survives; {"b":1,"a":2,"b":3} renders as
      // map[a:2 b:3].
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.key < b.key; });
      out += "map[";
      bool first = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
        if (!first) out += ' ';
        first = false;
        out += entries[i].key;
        out += ':';
        AppendDefaultRendering(out, entries[i].value);
      }
      out += ']';
      return;
    }
  }
}

Value JsonToValue(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      Array arr;
      // Unlike the CSV rendering, objects here keep their document order and any repeated keys.
      for (simdjson::dom::element item : simdjson::dom::array(e)) arr.push_back(JsonToValue(item));
      return Value{std::move(arr)};
    }
    case element_type::OBJECT: {
      Object obj;
      for (simdjson::dom::key_value_pair kv : simdjson::dom::object(e)) {
        obj.emplace_back(std::string(kv.key), JsonToValue(kv.value));
      }
      return Value{std::move(obj)};
    }
    case element_type::INT64:
      return Value{static_cast<double>(std::int64_t(e))};
    case element_type::UINT64:
      return Value{static_cast<double>(std::uint64_t(e))};
    case element_type::DOUBLE:
      return Value{double(e)};
    case element_type::STRING:
      return Value{std::string(std::string_view(e))};
    case element_type::BOOL:
      return Value{bool(e)};
    case element_type::NULL_VALUE:
      return Value{nullptr};
  }
  // Reached only for a type outside the cases above, which maps to null.
  return Value{nullptr};
}

}  // namespace transmuto
