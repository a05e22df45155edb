#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// UTF-8 to GBK with a code point table, chunk by chunk. The table is the C library's own GBK
// mapping (read from iconv once per process), so the bytes written are the ones iconv writes;
// the encoding loop is ours because iconv's goes through UCS-4 one character at a time, which
// made it the slowest step of re-encoding mostly-ASCII text. Not thread-safe; one per
// conversion.
class GbkEncoder {
 public:
  // False when the C library has no GBK tables.
  bool ok() const;
  // The GBK form of `chunk`, in the encoder's own buffer: valid until the next call. A sequence
  // cut at the end of a chunk is kept for the next one unless `last`. Fails on the first
  // character GBK cannot represent (ill-formed UTF-8 counts as U+FFFD, which it cannot), naming
  // it and its byte offset in the whole input.
  ErrorOr<std::string_view> Encode(std::string_view chunk, bool last);
  // The same, appended to `out` (which a failure leaves as it was).
  Error Feed(std::string_view chunk, bool last, std::string& out);

 private:
  // Encodes `text`, whose first byte is byte `base` of the whole input, to `dst`; returns the
  // end of what it wrote.
  ErrorOr<unsigned char*> encodeSpan(const std::array<std::uint16_t, 0x10000>& table,
                                     std::string_view text, std::size_t base, bool last,
                                     unsigned char* dst);

  std::string carry_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fed_ = 0;
};

}  // namespace transmuto
