#include "backend/converters/data/EncodingConverter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "backend/converters/data/GbkDecoder.h"
#include "backend/converters/data/GbkEncoder.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/UniqueFd.h"

namespace transmuto {

namespace {

enum class Codec { kUtf8, kGbk, kNone };

Codec codecFor(const std::string& name) {
  if (name == "utf-8") return Codec::kUtf8;
  if (name == "gbk" || name == "gb2312") return Codec::kGbk;
  return Codec::kNone;
}

}  // namespace

void EncodingDetector::Feed(std::string_view chunk, bool last) {
  std::string joined;
  std::string_view b = chunk;
  if (!pending_.empty()) {
    joined = pending_ + std::string(chunk);
    b = joined;
    pending_.clear();
  }
  if (!head_done_) {
    head_.append(b.substr(0, 3 - std::min<std::size_t>(head_.size(), 3)));
    head_done_ = head_.size() >= 3;
  }
  total_ += chunk.size();
  const std::size_t n = b.size();
  std::size_t i = skip_ < n ? skip_ : n;
  skip_ -= i;
  while (i < n) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Whether the bytes a lead needs lie in this chunk is only certain at the end of the input;
    // otherwise keep the tail for the next chunk.
    if (!last && i + 2 >= n) {
      pending_.assign(b.substr(i));
      return;
    }
    if (i + 2 < n && c >= 0xE0 && c <= 0xEF) {
      ++u_;
      i += 3;
    } else if (i + 1 < n && c >= 0x81 && c <= 0xFE) {
      ++g_;
      i += 2;
    } else {
      ++i;
    }
  }
  skip_ = i - n;
}

std::string EncodingDetector::Result() const {
  if (total_ < 3) return "utf-8";
  if (static_cast<unsigned char>(head_[0]) == 0xEF &&
      static_cast<unsigned char>(head_[1]) == 0xBB &&
      static_cast<unsigned char>(head_[2]) == 0xBF) {
    return "utf-8";
  }
  return g_ >= u_ ? "gbk" : "utf-8";
}

std::string detectEncoding(std::string_view bytes) {
  EncodingDetector d;
  d.Feed(bytes, true);
  return d.Result();
}

std::vector<ConversionOption> EncodingConverter::GetOptions(const std::string&,
                                                            const std::string&) const {
  ConversionOption source = MakeOption("sourceEncoding", "select", "sourceEncoding", "auto");
  source.required = true;
  source.options = {{"auto", "encoding.auto"},
                    {"utf-8", "encoding.utf8"},
                    {"gbk", "encoding.gbk"},
                    {"gb2312", "encoding.gb2312"}};
  ConversionOption target = MakeOption("targetEncoding", "select", "targetEncoding", "utf-8");
  target.required = true;
  target.options = {
      {"utf-8", "encoding.utf8"}, {"gbk", "encoding.gbk"}, {"gb2312", "encoding.gb2312"}};
  return {source, target};
}

Error EncodingConverter::Validate(const std::string& input, const std::string&) const {
  return ValidateFile(input);
}

namespace {

// Chunks larger than the output file's buffer: re-encoded, they go to the file without another
// copy.
constexpr std::size_t kChunk = 4 << 20;

// One chunk of the input; its bytes are not zeroed first, as read() fills them.
struct ChunkBuffer {
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kChunk);
  std::size_t size = 0;
  std::string_view View() const { return {bytes.get(), size}; }
};

// Reads the next chunk of `fd` into `buf`; false at the end of the file.
ErrorOr<bool> readChunk(int fd, const std::string& path, ChunkBuffer& buf) {
  while (true) {
    const ssize_t n = ::read(fd, buf.bytes.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Make(SystemErrorText("read", path, errno));
    buf.size = static_cast<std::size_t>(n);
    return n > 0;
  }
}

// The input from its start, chunk by chunk: from memory when it was read whole, else from its
// descriptor.
class InputChunks {
 public:
  InputChunks(int fd, const std::string& path, std::optional<std::string> whole)
      : fd_(fd), path_(path), whole_(std::move(whole)) {}

  // Calls `each(chunk, last)` for every chunk; stops at the first error, from either side.
  template <typename Each>
  Error ForEach(const Each& each) {
    if (whole_) return each(std::string_view(*whole_), true);
    if (::lseek(fd_, 0, SEEK_SET) < 0) return Error::Make(SystemErrorText("lseek", path_, errno));
    // One chunk read ahead tells whether the current one is the last; the two buffers swap.
    auto more = readChunk(fd_, path_, current_);
    while (true) {
      if (!more.ok()) return more.error();
      const bool has_data = *more;
      more = has_data ? readChunk(fd_, path_, next_) : ErrorOr<bool>(false);
      const bool last = !has_data || (more.ok() && !*more);
      if (Error err = each(current_.View(), last)) return err;
      if (last) return {};
      std::swap(current_, next_);
    }
  }

 private:
  int fd_;
  const std::string& path_;
  std::optional<std::string> whole_;
  ChunkBuffer current_;
  ChunkBuffer next_;
};

// Reads the input once to tell UTF-8 from GBK.
ErrorOr<std::string> detectSource(InputChunks& input) {
  EncodingDetector detector;
  if (Error err = input.ForEach([&](std::string_view chunk, bool last) -> Error {
        detector.Feed(chunk, last);
        return {};
      })) {
    return Error::Wrap("failed to read file", err);
  }
  return detector.Result();
}

// Writes the input to `out` re-encoded from `source` to `target` (as it is when they match).
Error writeTranscoded(InputChunks& input, OutputFile& out, const std::string& source,
                      const std::string& target) {
  const Codec from = codecFor(source);
  const Codec to = codecFor(target);
  GbkDecoder decoder;
  GbkEncoder encoder;
  Error failure;
  bool first_chunk = true;
  Error read_err = input.ForEach([&](std::string_view chunk, bool last) -> Error {
    // A byte-order mark is no part of the text, and GBK has no code for it: UTF-8 input that
    // starts with one is written to GBK without it.
    if (first_chunk && from == Codec::kUtf8 && to == Codec::kGbk && source != target &&
        chunk.substr(0, 3) == "\xEF\xBB\xBF") {
      chunk.remove_prefix(3);
    }
    first_chunk = false;
    std::string_view bytes = chunk;
    if (source != target) {
      // When the names differ, at least one side is GBK (or GB2312, the same tables).
      if (from == Codec::kGbk) {
        auto decoded = decoder.Decode(chunk, last);
        if (!decoded.ok()) return failure = Error::Wrap("failed to decode", decoded.error());
        bytes = *decoded;
      }
      if (to == Codec::kGbk) {
        auto encoded = encoder.Encode(bytes, last);
        if (!encoded.ok()) return failure = Error::Wrap("failed to encode", encoded.error());
        bytes = *encoded;
      }
    }
    if (Error err = out.Append(bytes)) return failure = Error::Wrap("failed to write file", err);
    return {};
  });
  if (read_err && failure.ok()) failure = Error::Wrap("failed to read file", read_err);
  return failure;
}

}  // namespace

Error EncodingConverter::Convert(const ContextPtr& ctx, const std::string& input,
                                 const std::string& output, const std::string&,
                                 const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  progress(10, "Reading file");
  // Re-encoding a file in place must read all of it before writing; any other output is
  // converted in chunks, so memory stays small whatever the file's size.
  std::error_code ec;
  const bool in_place = std::filesystem::equivalent(input, output, ec);
  const UniqueFd file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) {
    return Error::Wrap("failed to read file", Error::Make(SystemErrorText("open", input, errno)));
  }
  std::optional<std::string> whole;
  if (in_place) {
    auto data = ReadWholeFile(input);
    if (!data.ok()) return Error::Wrap("failed to read file", data.error());
    whole = std::move(data).value();
  }
  InputChunks chunks(file.Get(), input, std::move(whole));

  progress(30, "Detecting encoding");
  std::string source = OptionString(options, "sourceEncoding", "auto");
  const std::string target = OptionString(options, "targetEncoding", "utf-8");
  progress(50, "Converting encoding");
  if (source == "auto") {
    auto detected = detectSource(chunks);
    if (!detected.ok()) return detected.error();
    source = std::move(detected).value();
  }
  if (source != target) {
    if (codecFor(source) == Codec::kNone) {
      return Error::Make("unsupported source encoding: " + source);
    }
    if (codecFor(target) == Codec::kNone) {
      return Error::Make("unsupported target encoding: " + target);
    }
  }

  progress(80, "Writing file");
  if (Error err = EnsureDir(output)) return err;
  OutputFile out;
  if (Error err = out.Open(output)) return Error::Wrap("failed to write file", err);
  Error failure = writeTranscoded(chunks, out, source, target);
  if (failure.ok()) {
    if (Error err = out.Close()) failure = Error::Wrap("failed to write file", err);
  }
  if (failure) {
    out.Remove();  // A failed conversion leaves no output.
    return failure;
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
