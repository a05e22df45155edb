#pragma once

#include <string>
#include <string_view>

#include "backend/converters/data/GbkDecoder.h"
#include "backend/converters/data/GbkEncoder.h"
#include "backend/utils/Error.h"

namespace transmuto {

// GBK (code page 936) through tables read from the C library's iconv (GbkDecoder, GbkEncoder).

// Converts text chunk by chunk in one direction, keeping an incomplete multi-byte sequence at
// the end of a chunk for the next one. Decoding turns ill-formed or truncated GBK into U+FFFD;
// encoding fails on the first character GBK cannot represent (ill-formed UTF-8 counts as
// U+FFFD, which it cannot). Not thread-safe; one per conversion.
class GbkTranscoder {
 public:
  enum class Direction { kDecode, kEncode };  // GBK to UTF-8, UTF-8 to GBK.
  explicit GbkTranscoder(Direction direction) : direction_(direction) {}

  bool ok() const;
  // Appends the conversion of `chunk` to `out`; `last` marks the end of the input.
  Error Feed(std::string_view chunk, bool last, std::string& out);

 private:
  Direction direction_;
  GbkDecoder decoder_;
  GbkEncoder encoder_;
};

// Decodes GBK bytes to UTF-8; ill-formed or truncated sequences become U+FFFD.
ErrorOr<std::string> DecodeGbk(std::string_view gbk);
// Encodes UTF-8 text (valid UTF-8 expected) to GBK; a character GBK cannot represent is an error
// naming it.
ErrorOr<std::string> EncodeGbk(std::string_view utf8);
}  // namespace transmuto
