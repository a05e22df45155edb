#include "backend/converters/data/GbkEncoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "backend/converters/data/ByteMasks.h"
#include "backend/converters/data/IconvHandle.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

// GBK codes of the Basic Multilingual Plane's code points (GBK has none beyond it): 0 where GBK
// has no code, a value below 0x100 for a one-byte code, else lead << 8 | trail.
using EncodeTable = std::array<std::uint16_t, 0x10000>;

using Iconv = IconvHandle;

// What GBK code iconv gives `cp`, asked directly (0 when none).
std::uint16_t encodeOne(Iconv& enc, char32_t cp) {
  const char in[4] = {static_cast<char>(cp), static_cast<char>(cp >> 8), 0, 0};
  unsigned char got[8];
  const char* ip = in;
  char* op = reinterpret_cast<char*>(got);
  std::size_t in_left = 4, out_left = sizeof got;
  if (!enc.run(ip, in_left, op, out_left)) return 0;
  const auto n = static_cast<std::size_t>(op - reinterpret_cast<char*>(got));
  if (n == 1) return got[0];
  return n == 2 ? static_cast<std::uint16_t>(got[0] << 8 | got[1]) : 0;
}

// Records that GBK `code` decodes to `cp`. Where two codes decode to one code point, iconv's
// encoder settles which of them it writes.
void record(EncodeTable& table, Iconv& enc, std::uint32_t cp, std::uint16_t code) {
  if (cp >= table.size()) return;
  table[cp] = table[cp] == 0 ? code : encodeOne(enc, static_cast<char32_t>(cp));
}

// Decodes one lead byte's row of two-byte codes (or the lone one-byte codes) in as few iconv
// calls as its gaps allow, recording each code's code point. Asking the encoder for each of the
// 63,000 code points one call at a time takes 30 times longer.
void decodeRow(EncodeTable& table, Iconv& dec, Iconv& enc, const std::uint16_t* codes,
               std::size_t count) {
  std::array<char, 2 * 192> bytes{};
  std::size_t size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (codes[k] > 0xFF) bytes[size++] = static_cast<char>(codes[k] >> 8);
    bytes[size++] = static_cast<char>(codes[k]);
  }
  const std::size_t width = codes[0] > 0xFF ? 2 : 1;
  std::size_t k = 0;
  while (k < count) {
    std::array<std::uint32_t, 192> cps{};
    const char* in = bytes.data() + k * width;
    std::size_t in_left = (count - k) * width;
    char* out = reinterpret_cast<char*>(cps.data());
    std::size_t out_left = sizeof cps;
    const bool whole = dec.run(in, in_left, out, out_left);
    const auto done = static_cast<std::size_t>(in - (bytes.data() + k * width)) / width;
    for (std::size_t j = 0; j < done; ++j) record(table, enc, cps[j], codes[k + j]);
    k += done + (whole ? 0 : 1);  // Past the code GBK leaves undefined.
  }
}

std::unique_ptr<EncodeTable> buildTable() {
  Iconv dec("UTF-32LE", "GBK");
  Iconv enc("GBK", "UTF-32LE");
  if (!dec.ok() || !enc.ok()) return nullptr;
  auto table = std::make_unique<EncodeTable>();
  table->fill(0);
  for (std::uint16_t single : {0x80, 0xFF}) decodeRow(*table, dec, enc, &single, 1);
  std::array<std::uint16_t, 192> row{};
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    std::size_t n = 0;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail != 0x7F) row[n++] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
    decodeRow(*table, dec, enc, row.data(), n);
  }
  return table;
}

const EncodeTable* encodeTable() {
  static const std::unique_ptr<EncodeTable> table = buildTable();
  return table.get();
}

// The code point of the well-formed two- or three-byte sequence at `p`, or -1 when there is
// none there (a four-byte one, which GBK never has, a cut or ill-formed one).
long shortSequence(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    const long cp = static_cast<long>((b0 & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? cp : -1;  // No overlongs, surrogates.
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
    return static_cast<long>((b0 & 0x1F) << 6 | (p[1] & 0x3Fu));
  }
  return -1;
}

// Bytes a sequence starting with `lead` takes (0 when no sequence starts with it).
std::size_t sequenceBytes(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool GbkEncoder::ok() const { return encodeTable() != nullptr; }

ErrorOr<std::string_view> GbkEncoder::Encode(std::string_view chunk, bool last) {
  const EncodeTable* table = encodeTable();
  if (table == nullptr) return Error::Make("the GBK codec is not available");
  // GBK never takes more bytes than UTF-8 for the same text; the carried bytes (at most 3) and
  // 16 for the block copies come on top. Equal chunks need one allocation.
  if (capacity_ < chunk.size() + 3 + 16) {
    capacity_ = chunk.size() + 3 + 16;
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);  // Written before read.
  }
  unsigned char* dst = buffer_.get();
  std::size_t base = fed_;
  fed_ += chunk.size();
  if (!carry_.empty()) {
    // The sequence cut at the end of the previous chunk, completed from this one on its own:
    // the chunk itself is not copied.
    const std::size_t take = std::min(sequenceBytes(static_cast<unsigned char>(carry_[0])) -
                                          carry_.size(),
                                      chunk.size());
    std::string head = std::move(carry_) + std::string(chunk.substr(0, take));
    carry_.clear();
    chunk.remove_prefix(take);
    auto written = encodeSpan(*table, head, base - (head.size() - take), last && chunk.empty(), dst);
    if (!written.ok()) return written.error();
    dst = *written;
    base += take;
  }
  auto written = encodeSpan(*table, chunk, base, last, dst);
  if (!written.ok()) return written.error();
  return std::string_view(reinterpret_cast<const char*>(buffer_.get()),
                          static_cast<std::size_t>(*written - buffer_.get()));
}

ErrorOr<unsigned char*> GbkEncoder::encodeSpan(const std::array<std::uint16_t, 0x10000>& table,
                                               std::string_view text, std::size_t base, bool last,
                                               unsigned char* dst) {
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = src + text.size();
  const unsigned char* p = src;
  while (p < end) {
    const std::size_t run = CopyAscii(p, end, dst);
    dst += run, p += run;
    // Then the characters up to the next ASCII byte.
    while (p < end && *p >= 0x80) {
      const long cp = shortSequence(p, end);
      const std::uint16_t code = cp >= 0 ? table[static_cast<std::size_t>(cp)] : 0;
      if (code == 0) {
        const auto at = static_cast<std::size_t>(p - src);
        if (!last && sequenceBytes(*p) > static_cast<std::size_t>(end - p)) {
          carry_.assign(text.substr(at));  // Completed by the next chunk.
          return dst;
        }
        return Error::Make(fmt::format(
            "encoding: rune U+{:04X} not supported by GBK (at byte {})",
            static_cast<std::uint32_t>(DecodeUtf8(text, at).code_point), base + at));
      }
      if (code > 0xFF) *dst++ = static_cast<unsigned char>(code >> 8);
      *dst++ = static_cast<unsigned char>(code);
      p += cp >= 0x800 ? 3 : 2;
    }
  }
  return dst;
}

Error GbkEncoder::Feed(std::string_view chunk, bool last, std::string& out) {
  auto encoded = Encode(chunk, last);
  if (!encoded.ok()) return encoded.error();
  out.append(*encoded);
  return {};
}

}  // namespace transmuto
