#include "backend/converters/data/GbkCodec.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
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

// Valid UTF-8 sequence length at s[i], 0 when invalid.
std::size_t utf8Len(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

std::uint32_t codePointAt(std::string_view s, std::size_t i) {
  const std::size_t n = utf8Len(s, i);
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

std::string SanitizeUtf8(std::string_view bytes) {
  std::size_t i = 0;
  // Fast path: find the first invalid byte.
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8Len(bytes, i);
    if (n == 0) break;
    i += n;
  }
  if (i == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const std::size_t n = utf8Len(bytes, i);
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

ErrorOr<std::string> DecodeGbk(std::string_view gbk) {
  Iconv cd("UTF-8", "GBK");
  if (!cd.ok()) return Error::Make("the GBK codec is not available");
  std::string out;
  out.resize(gbk.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  std::size_t out_pos = 0;
  while (in_left > 0) {
    char* dst = out.data() + out_pos;
    std::size_t out_left = out.size() - out_pos;
    const std::size_t r = iconv(cd.get(), &in, &in_left, &dst, &out_left);
    out_pos = static_cast<std::size_t>(dst - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // Ill-formed or truncated: one replacement character, then go on after the bad byte.
      if (out.size() - out_pos < 3) out.resize(out.size() * 2);
      std::memcpy(out.data() + out_pos, kReplacement, 3);
      out_pos += 3;
      ++in;
      --in_left;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    } else {
      return Error::Make(std::strerror(errno));
    }
  }
  out.resize(out_pos);
  return out;
}

ErrorOr<std::string> EncodeGbk(std::string_view utf8) {
  Iconv cd("GBK", "UTF-8");
  if (!cd.ok()) return Error::Make("the GBK codec is not available");
  std::string out;
  out.resize(utf8.size() + 16);
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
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
    if (errno == EILSEQ || errno == EINVAL) {
      const std::size_t at = static_cast<std::size_t>(in - utf8.data());
      return Error::Make(fmt::format("encoding: rune U+{:04X} not supported by GBK (at byte {})",
                                     codePointAt(utf8, at), at));
    }
    return Error::Make(std::strerror(errno));
  }
  out.resize(out_pos);
  return out;
}

}  // namespace transmuto
