#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// GBK to UTF-8 with a table of every byte and byte pair, chunk by chunk. The table is read from
// the C library's own GBK mapping once per process, so the text written is the one iconv writes;
// the loop is ours because iconv's goes through UCS-4 one character at a time. Ill-formed or
// truncated GBK becomes U+FFFD, one per byte that starts no character, and decoding goes on at
// the next byte. Not thread-safe; one per conversion.
class GbkDecoder {
 public:
  // False when the C library has no GBK tables.
  bool ok() const;
  // The UTF-8 form of `chunk`, in the decoder's own buffer: valid until the next call. A lead
  // byte at the end of a chunk is kept for the next one unless `last`.
  ErrorOr<std::string_view> Decode(std::string_view chunk, bool last);
  // The same, appended to `out`.
  Error Feed(std::string_view chunk, bool last, std::string& out);

 private:
  int carry_ = -1;  // A lead byte cut off from its trail byte by the end of the previous chunk.
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
};

}  // namespace transmuto
