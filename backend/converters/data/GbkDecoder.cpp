#include "backend/converters/data/GbkDecoder.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "backend/converters/data/ByteMasks.h"
#include "backend/converters/data/IconvHandle.h"
#include "backend/utils/Utf8.h"

namespace transmuto {

namespace {

// An entry is the UTF-8 form of one character, its bytes in the low three bytes (first byte
// lowest) and its length in the top byte; 0 where GBK has no character.
using Entry = std::uint32_t;
constexpr Entry kLead = 0xFFFFFFFFu;         // A byte that starts a two-byte code.
constexpr Entry kReplacement = 0x03BDBFEFu;  // U+FFFD.

struct DecodeTable {
  std::array<Entry, 0x80> single{};  // Bytes 0x80-0xFF: a character, kLead or 0.
  std::array<Entry, 0x8000> pair{};  // (lead - 0x80) << 8 | trail.
};

Entry entryFor(char32_t cp) {
  std::string utf8;
  AppendCodePointUtf8(utf8, cp);
  Entry e = static_cast<Entry>(utf8.size()) << 24;
  for (std::size_t i = 0; i < utf8.size() && i < 3; ++i) {
    e |= static_cast<Entry>(static_cast<unsigned char>(utf8[i])) << (8 * i);
  }
  return utf8.size() <= 3 ? e : 0;
}

// What iconv makes of `bytes` on their own: their one code point, kLead when they end early, 0
// when they are ill-formed.
Entry decodeAlone(IconvHandle& dec, const char* bytes, std::size_t size) {
  std::uint32_t cps[4];
  const char* in = bytes;
  char* out = reinterpret_cast<char*>(cps);
  std::size_t in_left = size, out_left = sizeof cps;
  if (dec.run(in, in_left, out, out_left)) {
    return out_left == sizeof cps - 4 ? entryFor(static_cast<char32_t>(cps[0])) : 0;
  }
  return errno == EINVAL && in_left == size ? kLead : 0;
}

// Decodes every pair that starts with `lead` in as few iconv calls as the gaps allow: asking for
// the 32,000 pairs one call at a time takes several times longer.
void decodeLead(DecodeTable& table, IconvHandle& dec, unsigned lead) {
  std::array<char, 512> bytes{};
  for (unsigned trail = 0; trail < 0x100; ++trail) {
    bytes[2 * trail] = static_cast<char>(lead);
    bytes[2 * trail + 1] = static_cast<char>(trail);
  }
  Entry* row = &table.pair[(lead - 0x80) << 8];
  unsigned k = 0;
  while (k < 0x100) {
    std::array<std::uint32_t, 0x100> cps{};
    const char* in = bytes.data() + 2 * k;
    std::size_t in_left = 2 * (0x100 - k);
    char* out = reinterpret_cast<char*>(cps.data());
    std::size_t out_left = sizeof cps;
    const bool whole = dec.run(in, in_left, out, out_left);
    const auto done = static_cast<unsigned>(in - (bytes.data() + 2 * k)) / 2;
    const auto written = static_cast<unsigned>((sizeof cps - out_left) / 4);
    // Each pair GBK defines is one character; anything else is decoded pair by pair.
    for (unsigned j = 0; j < done; ++j) {
      row[k + j] = written == done ? entryFor(static_cast<char32_t>(cps[j]))
                                   : decodeAlone(dec, bytes.data() + 2 * (k + j), 2);
      if (row[k + j] == kLead) row[k + j] = 0;
    }
    k += done + (whole ? 0 : 1);  // Past the pair GBK leaves undefined.
  }
}

std::unique_ptr<DecodeTable> buildTable() {
  IconvHandle dec("UTF-32LE", "GBK");
  if (!dec.ok()) return nullptr;
  auto table = std::make_unique<DecodeTable>();
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    table->single[b - 0x80] = decodeAlone(dec, &byte, 1);
    if (table->single[b - 0x80] == kLead) decodeLead(*table, dec, b);
  }
  return table;
}

const DecodeTable* decodeTable() {
  static const std::unique_ptr<DecodeTable> table = buildTable();
  return table.get();
}

// Writes the character `e` at `dst` (four bytes stored, its length kept); returns the new end.
unsigned char* put(unsigned char* dst, Entry e) {
  std::memcpy(dst, &e, 4);  // Little-endian order puts the first byte first.
  return dst + (e >> 24);
}

// Decodes `text` to `dst` (room for three bytes per input byte, and 16 more); a lead byte at its
// end goes to `carry` unless `last`. Returns the end of what it wrote.
unsigned char* decodeSpan(const DecodeTable& table, std::string_view text, bool last, int& carry,
                          unsigned char* dst) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const std::size_t run = CopyAscii(p, end, dst);
    dst += run, p += run;
    while (p < end && *p >= 0x80) {
      const Entry s = table.single[*p - 0x80];
      if (s != kLead) {
        dst = put(dst, s != 0 ? s : kReplacement);
        ++p;
        continue;
      }
      if (end - p < 2) {
        if (!last) {
          carry = *p;  // Completed by the next chunk.
          return dst;
        }
        dst = put(dst, kReplacement);
        ++p;
        continue;
      }
      const Entry e = table.pair[static_cast<std::size_t>(*p - 0x80) << 8 | p[1]];
      // An undefined pair: one replacement, then on at its second byte.
      dst = put(dst, e != 0 ? e : kReplacement);
      p += e != 0 ? 2 : 1;
    }
  }
  return dst;
}

}  // namespace

bool GbkDecoder::ok() const { return decodeTable() != nullptr; }

ErrorOr<std::string_view> GbkDecoder::Decode(std::string_view chunk, bool last) {
  const DecodeTable* table = decodeTable();
  if (table == nullptr) return Error::Make("the GBK codec is not available");
  // Each byte gives at most three (a replacement character); the carried lead byte and 16 for
  // the block copies come on top. Equal chunks need one allocation.
  const std::size_t need = 3 * (chunk.size() + 1) + 16;
  if (capacity_ < need) {
    capacity_ = need;
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);  // Written before read.
  }
  unsigned char* dst = buffer_.get();
  if (carry_ >= 0 && (!chunk.empty() || last)) {
    const auto lead = static_cast<unsigned>(carry_);
    carry_ = -1;
    const Entry e =
        chunk.empty() ? 0 : table->pair[(lead - 0x80) << 8 | static_cast<unsigned char>(chunk[0])];
    dst = put(dst, e != 0 ? e : kReplacement);
    if (e != 0) chunk.remove_prefix(1);
  }
  dst = decodeSpan(*table, chunk, last, carry_, dst);
  return std::string_view(reinterpret_cast<const char*>(buffer_.get()),
                          static_cast<std::size_t>(dst - buffer_.get()));
}

Error GbkDecoder::Feed(std::string_view chunk, bool last, std::string& out) {
  auto decoded = Decode(chunk, last);
  if (!decoded.ok()) return decoded.error();
  out.append(*decoded);
  return {};
}

}  // namespace transmuto
