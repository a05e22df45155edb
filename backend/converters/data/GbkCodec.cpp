/*
 * Routes each chunk to the GBK encoder or decoder chosen at construction. DecodeGbk and EncodeGbk
 * convert a whole text with one transcoder and a single final Feed.
 */
#include "backend/converters/data/GbkCodec.h"

namespace transmuto {

bool GbkTranscoder::ok() const {
  return direction_ == Direction::kEncode ? encoder_.ok() : decoder_.ok();
}

Error GbkTranscoder::Feed(std::string_view chunk, bool last, std::string& out) {
  if (direction_ == Direction::kEncode) return encoder_.Feed(chunk, last, out);
  return decoder_.Feed(chunk, last, out);
}

ErrorOr<std::string> DecodeGbk(std::string_view gbk) {
  GbkTranscoder t(GbkTranscoder::Direction::kDecode);
  std::string out;
  // With last set, a trailing lead byte becomes U+FFFD instead of being carried.
  if (Error err = t.Feed(gbk, true, out)) return err;
  return out;
}

ErrorOr<std::string> EncodeGbk(std::string_view utf8) {
  GbkTranscoder t(GbkTranscoder::Direction::kEncode);
  std::string out;
  if (Error err = t.Feed(utf8, true, out)) return err;
  return out;
}

}  // namespace transmuto
