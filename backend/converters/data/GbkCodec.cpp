#include "backend/converters/data/GbkCodec.h"

#include "backend/converters/data/DataFiles.h"
#include "backend/converters/data/Utf8.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace transmuto {

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

std::uint32_t codePointAt(std::string_view s, std::size_t i) {
  const std::size_t n = Utf8SequenceLength(s, i);
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return 0xFFFD;
  }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::size_t i = 0;
  // Fast path: find the first invalid byte.
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) break;
    i += n;
  }
  if (i == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

namespace {

// Converts all of `in` with `cd`. On an ill-formed or unconvertible sequence at byte offset
// `at`, `on_bad(at, out)` either appends a replacement to `out` and returns how many input bytes
// to skip, or returns an error.
template <typename OnBad>
ErrorOr<std::string> convertAll(const Iconv& cd, std::string_view in_text, std::size_t reserve,
                                OnBad on_bad) {
  std::string out;
  out.reserve(reserve + 16);
  AdviseHugePages(out.data(), reserve);
  out.resize(reserve + 16);
  char* in = const_cast<char*>(in_text.data());
  std::size_t in_left = in_text.size();
  std::size_t out_pos = 0;
  while (in_left > 0) {
    char* dst = out.data() + out_pos;
    std::size_t out_left = out.size() - out_pos;
    const std::size_t r = iconv(cd.get(), &in, &in_left, &dst, &out_left);
    out_pos = static_cast<std::size_t>(dst - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) return Error::Make(std::strerror(errno));
    out.resize(out_pos);
    auto skip = on_bad(static_cast<std::size_t>(in - in_text.data()), out);
    if (!skip.ok()) return skip.error();
    out_pos = out.size();
    out.resize(out.size() * 2 + 16);
    in += *skip;
    in_left -= *skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out_pos);
  return out;
}

}  // namespace

ErrorOr<std::string> DecodeGbk(std::string_view gbk) {
  Iconv cd("UTF-8", "GBK");
  if (!cd.ok()) return Error::Make("the GBK codec is not available");
  // Ill-formed or truncated: one replacement character, then go on after the bad byte.
  return convertAll(cd, gbk, gbk.size() * 3 / 2,
                    [](std::size_t, std::string& out) -> ErrorOr<std::size_t> {
                      out += kReplacement;
                      return std::size_t{1};
                    });
}

ErrorOr<std::string> EncodeGbk(std::string_view utf8) {
  Iconv cd("GBK", "UTF-8");
  if (!cd.ok()) return Error::Make("the GBK codec is not available");
  return convertAll(cd, utf8, utf8.size(),
                    [utf8](std::size_t at, std::string&) -> ErrorOr<std::size_t> {
                      return Error::Make(fmt::format(
                          "encoding: rune U+{:04X} not supported by GBK (at byte {})",
                          codePointAt(utf8, at), at));
                    });
}

}  // namespace transmuto
