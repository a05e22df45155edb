#include "backend/converters/data/EncodingConverter.h"

#include "backend/converters/data/DataFiles.h"
#include "backend/converters/data/GbkCodec.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

enum class Codec { kUtf8, kGbk, kNone };

Codec codecFor(const std::string& name) {
  if (name == "utf-8") return Codec::kUtf8;
  if (name == "gbk" || name == "gb2312") return Codec::kGbk;
  return Codec::kNone;
}

}  // namespace

std::string detectEncoding(std::string_view b) {
  const std::size_t n = b.size();
  if (n < 3) return "utf-8";
  if (static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
      static_cast<unsigned char>(b[2]) == 0xBF) {
    return "utf-8";
  }
  std::size_t u = 0;
  std::size_t g = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      ++i;
    } else if (i + 2 < n && c >= 0xE0 && c <= 0xEF) {
      ++u;
      i += 3;
    } else if (i + 1 < n && c >= 0x81 && c <= 0xFE) {
      ++g;
      i += 2;
    } else {
      ++i;
    }
  }
  return g >= u ? "gbk" : "utf-8";
}

std::vector<ConversionOption> EncodingConverter::GetOptions(const std::string&,
                                                            const std::string&) const {
  ConversionOption source;
  source.key = "sourceEncoding";
  source.type = "select";
  source.label_key = "option.sourceEncoding.label";
  source.desc_key = "option.sourceEncoding.desc";
  source.default_value = "auto";
  source.required = true;
  source.options = {{"auto", "encoding.auto"},
                    {"utf-8", "encoding.utf8"},
                    {"gbk", "encoding.gbk"},
                    {"gb2312", "encoding.gb2312"}};
  ConversionOption target;
  target.key = "targetEncoding";
  target.type = "select";
  target.label_key = "option.targetEncoding.label";
  target.desc_key = "option.targetEncoding.desc";
  target.default_value = "utf-8";
  target.required = true;
  target.options = {
      {"utf-8", "encoding.utf8"}, {"gbk", "encoding.gbk"}, {"gb2312", "encoding.gb2312"}};
  return {source, target};
}

Error EncodingConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

Error EncodingConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string&,
                                 const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading file");
  auto data = ReadWholeFile(input);
  if (!data.ok()) return Error::Wrap("failed to read file", data.error());
  progress(30, "Detecting encoding");
  std::string source = OptionString(options, "sourceEncoding", "auto");
  const std::string target = OptionString(options, "targetEncoding", "utf-8");
  progress(50, "Converting encoding");
  if (source == "auto") source = detectEncoding(*data);

  std::string converted;
  const std::string* bytes = &*data;
  if (source != target) {
    const Codec from = codecFor(source);
    if (from == Codec::kNone) return Error::Make("unsupported source encoding: " + source);
    // Decoded text: the input itself when it is already well-formed UTF-8 (no copy).
    std::string decoded_text;
    std::string_view text = *data;
    if (from == Codec::kUtf8) {
      if (!IsValidUtf8(text)) {
        decoded_text = SanitizeUtf8(text);
        text = decoded_text;
      }
    } else {
      auto decoded = DecodeGbk(*data);
      if (!decoded.ok()) return Error::Wrap("failed to decode", decoded.error());
      decoded_text = std::move(decoded).value();
      text = decoded_text;
    }
    const Codec to = codecFor(target);
    if (to == Codec::kNone) return Error::Make("unsupported target encoding: " + target);
    if (to == Codec::kUtf8) {
      converted = text.data() == data->data() ? *data : std::move(decoded_text);
    } else {
      auto encoded = EncodeGbk(text);
      if (!encoded.ok()) return Error::Wrap("failed to encode", encoded.error());
      converted = std::move(encoded).value();
    }
    bytes = &converted;
  }
  progress(80, "Writing file");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = WriteWholeFile(output, *bytes)) return Error::Wrap("failed to write file", err);
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
