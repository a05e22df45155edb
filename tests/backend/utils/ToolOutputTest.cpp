// Picking the cause of a failure out of what FFmpeg and Calibre print, on outputs of the shapes
// the real programs write (banner, stream descriptions, status lines, Python tracebacks).
#include "backend/utils/ToolOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace transmuto {
namespace {

// The version and build banner FFmpeg prints before anything else; none of its lines may be taken
// as a cause, which the "nothing but the banner" case checks by expecting an empty cause.
const std::string kBanner =
    "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14)\n"
    "  configuration: --prefix=/usr --extra-version=0+deb12u1 --toolchain=hardened\n"
    "  libavutil      57. 28.100 / 57. 28.100\n"
    "  libavcodec     59. 37.100 / 59. 37.100\n"
    "  libpostproc    56.  6.100 / 56.  6.100\n";

// Input description, stream mapping and key prompt that follow the banner once the input has
// opened; cases that fail later put these in front, so the extractor must pass over them as well.
const std::string kInput =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/in/a.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:01.00, start: 0.000000, bitrate: 18 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 64x64\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> vp9 (libvpx-vp9))\n"
    "Press [q] to stop, [?] for help\n";

// One scripted tool output with the kind and cause the extractor should find in it; name only
// labels the failure messages.
struct Case {
  const char* name;
  std::string output;
  FailureKind kind;
  const char* cause;
};

// Runs the extractor over every case and checks kind and cause in separate expectations, so a case
// with both wrong reports both; N is deduced from the array, so the cases need no count.
template <std::size_t N>
void expectCauses(ToolFailure (*extract)(std::string_view), const Case (&cases)[N]) {
  for (const auto& c : cases) {
    const ToolFailure f = extract(c.output);
    EXPECT_EQ(f.kind, c.kind) << c.name;
    EXPECT_EQ(f.cause, c.cause) << c.name;
  }
}

TEST(ToolOutputTest, FFmpegCauses) {
  // The expected causes show what is dropped: the "[... @ 0x...]" tag, a "file:...: " path prefix,
  // a leading "Error initializing output stream 0:0 -- ", a final period, and lines such as
  // "Conversion failed!" and "frame=" status lines; the filter case keeps the "Failed to
  // inject..." line over both the earlier "No such filter" line and the later line about stream
  // #0:0.
  const Case cases[] = {
      {"not a media file", kBanner +
           "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5558d16ab840] moov atom not found\n"
           "file:/tmp/x/t.mp4: Invalid data found when processing input\n",
       FailureKind::kInvalidInput, "Invalid data found when processing input"},
      {"truncated file, only the demuxer's complaint",
       kBanner + "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c1e0] moov atom not found\n",
       FailureKind::kInvalidInput, "moov atom not found"},
      {"no stream to write", kBanner + kInput +
           "Output #0, ipod, to 'out.m4a':\nOutput file #0 does not contain any stream\n",
       FailureKind::kNoStream, "Output file #0 does not contain any stream"},
      {"encoder refuses its settings", kBanner + kInput +
           "[libvorbis @ 0x55b84f7bb100] encoder setup failed\n"
           "Error initializing output stream 0:0 -- Error while opening encoder for output "
           "stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\n"
           "Conversion failed!\n",
       FailureKind::kEncoder,
       "Error while opening encoder for output stream #0:0 - maybe incorrect parameters such as "
       "bit_rate, rate, width or height"},
      {"missing input", kBanner + "file:/in/gone.mp4: No such file or directory\n",
       FailureKind::kNoSuchFile, "No such file or directory"},
      {"disk full while writing, after status lines", kBanner + kInput +
           "frame=   10 fps=0.0 q=32.0 size=       2kB time=00:00:00.90 bitrate=  20.0kbits/s\r"
           "[matroska @ 0x1] Error writing trailer: No space left on device\n"
           "Error writing trailer of file:/out/a.webm: No space left on device\n",
       FailureKind::kDiskFull, "No space left on device"},
      {"an option it does not take", kBanner + "[AVFilterGraph @ 0x2] No such filter: 'bogus'\n"
           "Error reinitializing filters!\nFailed to inject frame into filter network: "
           "Invalid argument\nError while processing the decoded data for stream #0:0\n"
           "Conversion failed!\n",
       FailureKind::kOther, "Failed to inject frame into filter network: Invalid argument"},
      {"anything else: the last meaningful line", kBanner + kInput +
           "[h264 @ 0x3] Something unusual happened.\n"
           "frame=    1 fps=0.0 q=0.0 size=       1kB time=00:00:00.00 bitrate=N/A speed=   0x\n"
           "Conversion failed!\n",
       FailureKind::kOther, "Something unusual happened"},
      {"nothing but the banner", kBanner, FailureKind::kOther, ""},
      {"nothing at all", "", FailureKind::kOther, ""},
  };
  expectCauses(ExtractFFmpegFailure, cases);
}

// Builds a Python traceback as ebook-convert prints it: two fixed outer frames, then the caller's
// innermost frames and exception line, ended by a newline; an empty last_frames leaves only the
// fixed frames.
std::string traceback(const std::string& last_frames, const std::string& exception) {
  return "Traceback (most recent call last):\n"
         "  File \"/usr/bin/ebook-convert\", line 21, in <module>\n"
         "    sys.exit(main())\n"
         "             ^^^^^^\n"
         "  File \"/usr/lib/calibre/calibre/ebooks/conversion/cli.py\", line 419, in main\n"
         "    plumber.run()\n" +
         last_frames + exception + "\n";
}

TEST(ToolOutputTest, CalibreCauses) {
  // The innermost frames of the first exception in the chained case, raised in Calibre's zipfile
  // module.
  const std::string zip_frames =
      "  File \"/usr/lib/calibre/calibre/utils/zipfile.py\", line 824, in _RealGetContents\n"
      "    raise BadZipfile(\"File is not a zip file\")\n";
  // With chained tracebacks the cause comes from the last exception; a DRM error gives fixed
  // wording, since its text is only a file name; the not-ZIP and empty-spine kinds give just the
  // message, while MobiError and the other case keep the class name without its module path;
  // progress lines before a traceback are ignored, and without a traceback the last nonblank line
  // is taken without its period.
  const Case cases[] = {
      {"text renamed .epub: BadZipfile, then the forgiving parser's ValueError",
       traceback(zip_frames, "calibre.utils.zipfile.BadZipfile: File is not a zip file") +
           "\nDuring handling of the above exception, another exception occurred:\n\n" +
           traceback("  File \"/usr/lib/calibre/calibre/utils/localunzip.py\", line 239, in "
                     "_extractall\n    raise ValueError('Not a ZIP file')\n",
                     "ValueError: Not a ZIP file"),
       FailureKind::kNotZip, "Not a ZIP file"},
      {"a locked book",
       traceback("  File \"/usr/lib/calibre/calibre/ebooks/mobi/reader/mobi6.py\", line 1, in "
                 "x\n    raise DRMError(self.basename)\n",
                 "calibre.ebooks.DRMError: book.azw3"),
       FailureKind::kDrm, "the book is protected by DRM"},
      {"a book with nothing in its spine",
       traceback("  File \"/usr/lib/calibre/calibre/ebooks/oeb/reader.py\", line 1, in x\n",
                 "calibre.ebooks.oeb.base.OEBError: Spine is empty"),
       FailureKind::kEmptySpine, "Spine is empty"},
      {"not a valid file of its kind",
       traceback("", "calibre.ebooks.mobi.MobiError: Unknown book type: 'XXXX' is not a valid "
                     "MOBI header type."),
       FailureKind::kInvalidInput, "MobiError: Unknown book type: 'XXXX' is not a valid MOBI "
                                   "header type"},
      {"any other exception: the one that ended the run",
       "1% Converting input to HTML...\nInputFormatPlugin: RTF Input running\n" +
           traceback("", "calibre.ebooks.rtf2xml.ParseRtfException: Bad RTF: no header"),
       FailureKind::kOther, "ParseRtfException: Bad RTF: no header"},
      {"no traceback: the last line", "Cannot read the file\nsomething failed here.\n\n",
       FailureKind::kOther, "something failed here"},
      {"nothing at all", "", FailureKind::kOther, ""},
  };
  expectCauses(ExtractCalibreFailure, cases);
}

TEST(ToolOutputTest, CausesAreCutToOneShortLine) {
  const std::string long_line(1000, 'e');
  // A two-byte UTF-8 character followed by 1000 ASCII letters makes one line far longer than the
  // limit.
  const ToolFailure f = ExtractFFmpegFailure(kBanner + "é" + long_line + "\n");
  // The cut result, "..." included, stays within 210 bytes.
  EXPECT_LE(f.cause.size(), 210u);
  EXPECT_EQ(f.cause.find('\n'), std::string::npos);
  EXPECT_EQ(f.cause.substr(f.cause.size() - 3), "...");
}

TEST(ToolOutputTest, TailKeepsTheEndAndSaysWhatWasLeftOut) {
  // A tail keeping the last 10 bytes. Seven bytes fit, so they come back with no header; after 9
  // more, 16 were written, the last 10 ("6789abcdef") stay, and a header line names the 6 dropped.
  OutputTail tail(10);
  EXPECT_TRUE(tail.Empty());
  tail.Append("0123456");
  EXPECT_EQ(tail.Text(), "0123456");
  tail.Append("789abcdef");
  EXPECT_EQ(tail.Text(), "[... 6 bytes left out ...]\n6789abcdef");
}

}  // namespace
}  // namespace transmuto
