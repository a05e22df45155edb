#include "backend/converters/data/GbkCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

GbkTranscoder::GbkTranscoder(Direction direction)
    : direction_(direction),
      cd_(direction == Direction::kDecode ? iconv_open("UTF-8", "GBK")
                                          : reinterpret_cast<iconv_t>(-1)) {}

GbkTranscoder::~GbkTranscoder() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
}

bool GbkTranscoder::ok() const {
  return direction_ == Direction::kEncode ? encoder_.ok() : cd_ != reinterpret_cast<iconv_t>(-1);
}

Error GbkTranscoder::Feed(std::string_view chunk, bool last, std::string& out) {
  if (direction_ == Direction::kEncode) return encoder_.Feed(chunk, last, out);
  if (!ok()) return Error::Make("the GBK codec is not available");
  // An incomplete sequence left over from the previous chunk goes in front of this one.
  std::string joined;
  std::string_view text = chunk;
  if (!carry_.empty()) {
    joined = carry_ + std::string(chunk);
    text = joined;
  }
  carry_.clear();

  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  std::size_t out_pos = out.size();
  auto room = [&](std::size_t want) {
    if (out.size() - out_pos < want) out.resize(out_pos + want);
  };
  // GBK to UTF-8 grows at most by half.
  room(in_left + in_left / 2 + 16);
  while (in_left > 0) {
    char* dst = out.data() + out_pos;
    std::size_t out_left = out.size() - out_pos;
    const std::size_t r = iconv(cd_, &in, &in_left, &dst, &out_left);
    out_pos = static_cast<std::size_t>(dst - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      room(in_left * 2 + 64);
      continue;
    }
    if (errno == EINVAL && !last) {
      carry_.assign(in, in_left);  // Completed by the next chunk.
      break;
    }
    if (errno != EILSEQ && errno != EINVAL) {
      out.resize(out_pos);
      return Error::Make(SystemErrorText("iconv", errno));
    }
    // Ill-formed or truncated GBK: one replacement character, then on after the bad byte.
    room(3 + in_left + in_left / 2 + 16);
    std::memcpy(out.data() + out_pos, kReplacement, 3);
    out_pos += 3;
    ++in;
    --in_left;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out_pos);
  return {};
}

ErrorOr<std::string> DecodeGbk(std::string_view gbk) {
  GbkTranscoder t(GbkTranscoder::Direction::kDecode);
  std::string out;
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
