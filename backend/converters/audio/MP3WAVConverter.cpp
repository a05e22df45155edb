/*
 * Converts MP3 to WAV in process with the mpg123 decoder and WAV to MP3 by running FFmpeg. The MP3
 * path sets up a decoder that always yields 16-bit stereo and writes a placeholder WAV header. It
 * then streams decoded samples after the header, rewrites the header with the real data size and
 * syncs; any failure removes the partial file. The WAV path builds a restricted FFmpeg command
 * line and feeds FFmpeg's error output to a progress tracker. It removes the output when FFmpeg
 * fails or encodes nothing. Convert chooses the path from the input's detected format and the
 * target.
 */
#include "backend/converters/audio/MP3WAVConverter.h"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "backend/converters/ffmpeg/FFmpegJob.h"
#include "backend/converters/ffmpeg/FFmpegMetadata.h"
#include "backend/converters/ffmpeg/FFmpegProgress.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/ErrorCodes.h"

namespace transmuto {

namespace {

// A canonical PCM header (RIFF header, 16-byte fmt chunk, data chunk header), so samples start at
// byte 44.
constexpr std::size_t kWavHeaderSize = 44;
// Decoded PCM is handed to the output in pieces of this size (a whole number of frames).
constexpr std::size_t kDecodeChunk = 256 * 1024;

// Writes the low `bytes` bytes of `v` little-endian from offset `at`; the string must already be
// long enough.
void putLE(std::string& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM file at `rate`, with `dataBytes` of samples.
std::string wavHeader(std::uint32_t rate, std::uint32_t dataBytes) {
  std::string h(kWavHeaderSize, '\0');
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  putLE(h, 4, dataBytes + 36, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  putLE(h, 16, 16, 4);
  // Format 1 is PCM with 2 channels. The byte rate is rate × 2 channels × 2 bytes, e.g. 44100 Hz
  // gives 176400, and each frame is 4 bytes of 16-bit samples.
  putLE(h, 20, 1, 2);
  putLE(h, 22, 2, 2);
  putLE(h, 24, rate, 4);
  putLE(h, 28, rate * 4, 4);
  putLE(h, 32, 4, 2);
  putLE(h, 34, 16, 2);
  std::memcpy(h.data() + 36, "data", 4);
  putLE(h, 40, dataBytes, 4);
  return h;
}

// Closes and frees the decoder when its Decoder owner goes out of scope, on every return path.
struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Decoder = std::unique_ptr<mpg123_handle, HandleDeleter>;

// Closes the input descriptor on scope exit. In runMP3ToWAV it is declared before the decoder, so
// the decoder is closed before the descriptor.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A decoder over `fd` that delivers 16-bit signed stereo at the stream's own rate (a mono
// stream comes out with each sample in both channels).
ErrorOr<Decoder> openDecoder(int fd, long* rate) {
  static std::once_flag initialised;
  // mpg123_init runs once per process, even when several threads open decoders at the same moment.
  std::call_once(initialised, [] { mpg123_init(); });
  int rc = MPG123_OK;
  Decoder dec(mpg123_new(nullptr, &rc));
  if (!dec) return Error::Make(mpg123_plain_strerror(rc));
  // Clearing all formats and then allowing every supported rate only as stereo signed 16-bit fixes
  // the encoding the WAV header describes, whatever the stream holds. FORCE_STEREO copies mono
  // into both channels.
  mpg123_param(dec.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
  mpg123_format_none(dec.get());
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) {
    mpg123_format(dec.get(), rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open_fd(dec.get(), fd) != MPG123_OK) return Error::Make(mpg123_strerror(dec.get()));
  int channels = 0, encoding = 0;
  // mpg123_getformat reads ahead to the first frame. A file without a decodable MPEG frame fails
  // here and is then reported as not an MP3.
  if (mpg123_getformat(dec.get(), rate, &channels, &encoding) != MPG123_OK) {
    return Error::Make(std::string("no MPEG audio found (") + mpg123_strerror(dec.get()) + ")");
  }
  return dec;
}

// Decodes everything after the header into `out`; returns the number of audio bytes written.
ErrorOr<std::uint64_t> streamSamples(const ContextPtr& ctx, mpg123_handle* dec, long rate,
                                     OutputFile& out, std::uint64_t maxDataBytes) {
  std::vector<unsigned char> buf(kDecodeChunk);
  std::uint64_t written = 0;
  while (true) {
    // The context is checked before every read, so a cancelled or expired task stops within one
    // chunk.
    if (Error err = ctx->Err()) return err;
    std::size_t got = 0;
    const int rc = mpg123_read(dec, buf.data(), buf.size(), &got);
    // A new format is accepted only when the rate is unchanged, because the header has room for a
    // single rate.
    if (rc == MPG123_NEW_FORMAT) {
      long r = 0;
      int ch = 0, enc = 0;
      mpg123_getformat(dec, &r, &ch, &enc);
      if (r != rate) {
        return Error::Make("failed to decode MP3: the sample rate changes within the stream");
      }
    } else if (rc != MPG123_OK && rc != MPG123_DONE) {
      return Error::Make(std::string("failed to decode MP3: ") + mpg123_strerror(dec));
    }
    if (got > 0) {
      // The limit is checked before appending, so the data never grows past maxDataBytes and the
      // failure leaves nothing beyond it.
      if (written + got > maxDataBytes) {
        return Error::Make(
            "failed to encode WAV: the decoded audio is longer than a WAV file can hold (4 GiB "
            "of samples)");
      }
      const std::string_view bytes(reinterpret_cast<const char*>(buf.data()), got);
      if (Error err = out.Append(bytes)) return Error::Wrap("failed to encode WAV", err);
      written += got;
    }
    // mpg123 may return DONE together with a last piece of samples; that piece has been written
    // above before returning.
    if (rc == MPG123_DONE) return written;
  }
}

// A file the MP3 decoder finds nothing in is not an MP3 a person can convert.
Error notMP3(const Error& cause) {
  // Keeps the decoder's explanation as text while the result carries the invalid-audio code naming
  // MP3.
  return Error::Wrap(cause.text(), Error::App(codes::kInvalidAudio, {{"format", "MP3"}}));
}

Error runMP3ToWAV(const ContextPtr& ctx, const std::string& input, const std::string& output,
                  const ProgressCallback& progress, std::uint64_t maxDataBytes, OutputFile& out) {
  progress(10, "Opening MP3 file");
  // O_CLOEXEC keeps this descriptor out of programs that other threads start while the file is
  // open.
  FdCloser in{::open(input.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    return Error::Make(std::string("failed to open input file: open ") + input + ": " +
                       std::strerror(errno));
  }
  progress(20, "Decoding MP3");
  long rate = 0;
  auto dec = openDecoder(in.fd, &rate);
  if (!dec.ok()) return notMP3(Error::Wrap("failed to create MP3 decoder", dec.error()));

  progress(40, "Preparing WAV output");
  if (Error err = EnsureDir(output)) return err;
  if (Error err = out.Open(output)) return Error::Wrap("failed to create output file", err);
  out.WriteBackAsWritten();  // The file is forced to disk at the end.
  const auto srate = static_cast<std::uint32_t>(rate);
  // A header with zero data size fills the first 44 bytes until the real size is known; the
  // samples follow it.
  if (Error err = out.Append(wavHeader(srate, 0))) return Error::Wrap("failed to encode WAV", err);

  progress(50, "Converting to WAV");
  auto written = streamSamples(ctx, dec->get(), rate, out, maxDataBytes);
  if (!written.ok()) return written.error();
  // A stream that decodes to no samples at all is treated like a file with no MPEG audio.
  if (*written == 0) return notMP3(Error::Make("failed to decode MP3: the stream holds no audio"));

  progress(70, "Encoding WAV");
  const auto data = static_cast<std::uint32_t>(*written);
  // Rewriting at offset 0 replaces the placeholder header with the final RIFF and data sizes.
  if (Error err = out.WriteAt(0, wavHeader(srate, data))) {
    return Error::Wrap("failed to close WAV encoder", err);
  }
  // Sync runs before Close, so the finished file is on disk before success is returned.
  if (Error err = out.Sync()) return Error::Wrap("failed to close WAV encoder", err);
  if (Error err = out.Close()) return Error::Wrap("failed to close WAV encoder", err);
  progress(100, "Conversion completed");
  return {};
}

// Gives the absolute path with a "file:" prefix: "a.wav" with working folder /tmp gives
// "file:/tmp/a.wav". If the path cannot be made absolute, it is used as given.
std::string fileArg(const std::string& path) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(path, ec);
  return "file:" + (ec ? path : abs.string());
}

Error convertWAVToMP3(const ContextPtr& ctx, const std::string& input, const std::string& output,
                      const Options& options, const ProgressCallback& progress) {
  progress(10, "Validating FFmpeg installation");
  // FFmpeg is checked again here, so a missing program gives its own error instead of a failed
  // run.
  if (!IsInstalled(FFmpegTool())) return FFmpegMissing();
  progress(20, "Preparing conversion");
  if (Error err = EnsureDir(output)) return err;
  // The bitrate is whatever text the request sends, or "192k" when it is absent or not text; it is
  // passed to FFmpeg unchanged.
  const std::string bitrate = OptionString(options, "bitrate", "192k");
  progress(40, "Converting to MP3");
  // Progress runs from 40 to 95 across the input's duration, and 60 is reported while the duration
  // is unknown.
  FFmpegProgress tracker(40, 95, 60);
  const auto args = WAVToMP3Args(input, output, bitrate, MetadataModeFrom(options));
  // The run gets 600 seconds. Each chunk of FFmpeg's error output moves the tracker, and only
  // chunks that yield a percentage are forwarded.
  Error err = ExecuteWithProgress(FFmpegTool(), ctx, args, std::chrono::seconds(600),
                                  [&](std::string_view chunk) {
                                    if (auto percent = tracker.Feed(chunk)) {
                                      progress(*percent, "Converting");
                                    }
                                  },
                                  FFmpegSettings(false));
  // A clean exit still counts as failure when the tracker found that nothing was encoded.
  if (!err && tracker.OutputHoldsNothing(false)) err = NothingEncodedError(false);
  if (err) {
    std::error_code ec;
    // The output is removed after any failure. A removal error is ignored, so the FFmpeg error is
    // the one returned.
    std::filesystem::remove(output, ec);
    return Error::Wrap("FFmpeg conversion failed", err);
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace

// Returns the arguments without the program name; the tag arguments for the metadata mode sit
// between the encoder settings and the output.
std::vector<std::string> WAVToMP3Args(const std::string& input, const std::string& output,
                                      const std::string& bitrate, MetadataMode mode) {
  // FFmpeg may read only the input file itself, as WAV: the demuxer is forced, only the file
  // protocol is allowed, and both paths are absolute "file:" URLs, so that no name is taken for
  // an option, a device or an address.
  std::vector<std::string> args = {"-nostdin", "-f",           "wav",      "-protocol_whitelist",
                                   "file",     "-i",           fileArg(input), "-codec:a",
                                   "libmp3lame", "-b:a",       bitrate};
  // The WAV's INFO tags (title, artist, ...) become the MP3's ID3 tags.
  for (auto& a : FFmpegTagArgs(mode)) args.push_back(std::move(a));
  // -y lets FFmpeg overwrite an existing file at the output path, which is the last argument.
  args.insert(args.end(), {"-y", fileArg(output)});
  return args;
}

Error ConvertMP3ToWAV(const ContextPtr& ctx, const std::string& input, const std::string& output,
                      const ProgressCallback& progress, std::uint64_t maxDataBytes) {
  OutputFile out;
  Error err = runMP3ToWAV(ctx, input, output, progress, maxDataBytes, out);
  // The output is owned here, so a failure at any step of runMP3ToWAV ends in one removal of the
  // partial file.
  if (err) out.Remove();
  return err;
}

Error MP3WAVConverter::Convert(const ContextPtr& ctx, const std::string& input,
                               const std::string& output, const std::string& target,
                               const Options& options, const ProgressCallback& progress) const {
  if (Error err = ctx->Err()) return err;
  // An empty callback is replaced by a no-op, so the helpers can report progress without checking.
  const ProgressCallback report = progress ? progress : [](int, const std::string&) {};
  const std::string source = GetFileFormat(input);
  // Only these two pairs convert; any other source and target, e.g. mp3 to mp3, is refused with
  // the names in the message.
  if (source == "mp3" && target == "wav") return ConvertMP3ToWAV(ctx, input, output, report);
  if (source == "wav" && target == "mp3") {
    return convertWAVToMP3(ctx, input, output, options, report);
  }
  return Error::Make("unsupported conversion: " + source + " to " + target);
}

std::vector<ConversionOption> MP3WAVConverter::GetOptions(const std::string& from,
                                                          const std::string& to) const {
  // MP3 to WAV is decoded here and written as a bare WAV: it carries no tags to offer a choice on.
  if (from != "wav" || to != "mp3") return {};
  // Four bitrate choices with label keys such as "bitrate.320k" and default 192k, followed by the
  // shared metadata option.
  ConversionOption bitrate = MakeOption("bitrate", "select", "bitrate", "192k");
  for (const char* b : {"128k", "192k", "256k", "320k"}) {
    bitrate.options.push_back(SelectOption{b, std::string("bitrate.") + b});
  }
  return {bitrate, MetadataOption()};
}

Error MP3WAVConverter::Validate(const std::string& input, const std::string& target) const {
  // FFmpeg is required only for WAV to MP3; MP3 to WAV decodes in process and needs only a valid
  // input file.
  if (GetFileFormat(input) == "wav" && target == "mp3" && !IsInstalled(FFmpegTool())) {
    return FFmpegMissing();
  }
  return ValidateFile(input);
}

}  // namespace transmuto
