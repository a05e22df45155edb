#include "backend/converters/ebook/EbookConverter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backend/converters/ebook/CalibreProgress.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"

namespace transmuto {

namespace {

namespace fs = std::filesystem;

constexpr char kDownloadAddress[] = "https://calibre-ebook.com/download";

// A folder only this process can enter (0700), created for one conversion and removed with
// everything in it when the object goes.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  Error Create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "transmuto-calibre-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Error::Make("failed to create a temporary folder: " +
                         std::error_code(errno, std::generic_category()).message());
    }
    path_ = pattern;
    return {};
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Streams `from` into `to` through the program's output writer; a failed copy leaves nothing.
Error copyOut(const fs::path& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Error::Make("failed to read the converted book: " + from.string());
  OutputFile out;
  if (Error err = out.Open(to)) return err;
  std::string buffer(1 << 20, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (Error err = out.Append(std::string_view(buffer.data(), n))) {
      out.Remove();
      return err;
    }
  }
  if (in.bad()) {
    out.Remove();
    return Error::Make("failed to read the converted book: " + from.string());
  }
  if (Error err = out.Close()) {
    out.Remove();
    return err;
  }
  return {};
}

// Copies the input under its own name into `folder`, so that ebook-convert sees the same file
// name (it titles a text after it) but no neighbour of the user's file.
ErrorOr<fs::path> copyIn(const std::string& input, const fs::path& folder) {
  const fs::path dest = folder / "in" / fs::path(input).filename();
  std::error_code ec;
  fs::create_directory(folder / "in", ec);
  if (!ec) fs::copy_file(input, dest, ec);
  if (ec) return Error::Make("failed to copy the input for Calibre: " + ec.message());
  return dest;
}

}  // namespace

std::vector<std::string> CalibreArguments(const std::string& input, const std::string& output,
                                          const Options& options) {
  std::vector<std::string> args = {fs::absolute(input).lexically_normal().string(),
                                   fs::absolute(output).lexically_normal().string()};
  if (OptionBool(options, "embedFonts", true)) args.emplace_back("--embed-all-fonts");
  // Left to guess, ebook-convert reads a text as Markdown or Textile when it looks like either,
  // and then packs the pictures those markups reference; plain text has no references.
  if (GetFileFormat(input) == "txt") args.emplace_back("--formatting-type=plain");
  return args;
}

std::vector<std::string> EbookConverter::GetSupportedFormats() const {
  return {"epub->mobi", "epub->azw3", "mobi->epub", "mobi->azw3", "azw3->epub", "azw3->mobi",
          "txt->epub",  "txt->mobi",  "txt->azw3",  "txt->pdf",   "rtf->epub",  "rtf->mobi",
          "rtf->azw3",  "rtf->pdf",   "fb2->epub",  "fb2->mobi",  "fb2->azw3",  "fb2->pdf",
          "epub->txt",  "epub->rtf",  "epub->pdf",  "mobi->txt",  "mobi->rtf",  "mobi->pdf",
          "azw3->txt",  "azw3->rtf",  "azw3->pdf"};
}

std::vector<ConversionOption> EbookConverter::GetOptions(const std::string&,
                                                         const std::string&) const {
  return {MakeOption("embedFonts", "bool", "embedFonts", true)};
}

Error EbookConverter::Validate(const std::string& input, const std::string&) const {
  if (!IsInstalled(CalibreTool())) {
    return Error::Make(std::string("Calibre ebook-convert is not installed. Please install Calibre "
                                   "from ") +
                       kDownloadAddress + " or add it to system PATH");
  }
  return ValidateFile(input);
}

Error EbookConverter::Convert(const ContextPtr& ctx, const std::string& input,
                              const std::string& output, const std::string& target,
                              const Options& options, const ProgressCallback& progress) const {
  if (ctx->Done()) return ctx->Err();
  progress(10, "Validating Calibre installation");
  if (!IsInstalled(CalibreTool())) {
    return Error::Make(
        std::string("Calibre ebook-convert is not available. Please install Calibre from ") +
        kDownloadAddress);
  }
  progress(30, "Preparing conversion");
  if (Error err = EnsureDir(output)) return err;
  PrivateFolder folder;
  if (Error err = folder.Create()) return err;
  auto private_input = copyIn(input, folder.path());
  if (!private_input.ok()) return private_input.error();
  // ebook-convert picks the output format from the extension, so the name it writes ends in the
  // target's, whatever `output` is called.
  const fs::path private_output =
      folder.path() /
      (private_input->stem().string() + "." + (target.empty() ? GetFileFormat(output) : target));
  const std::vector<std::string> args =
      CalibreArguments(private_input->string(), private_output.string(), options);

  progress(50, "Converting ebook");
  ExecSettings settings;
  settings.workingDir = folder.path().string();
  // Calibre's own temporary files go into the private folder too, so a killed run leaves none
  // behind. Its PDF output renders with Chromium, which refuses to start its sandbox as root.
  settings.extraEnv = {"TMPDIR=" + folder.path().string()};
  if (::geteuid() == 0) settings.extraEnv.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox");
  // Its own "NN% ..." lines move the file from 50 towards 95.
  int reported = 50;
  settings.onStdoutLine = [&](std::string_view line) {
    const auto percent = CalibrePercent(line);
    if (!percent || 50 + *percent * 45 / 100 <= reported) return;
    reported = 50 + *percent * 45 / 100;
    progress(reported, "Converting ebook");
  };
  auto run = Execute(CalibreTool(), ctx, args, TimeLimit(), settings);
  if (!run.ok()) return Error::Wrap("Calibre conversion failed", run.error());
  if (Error err = copyOut(private_output, output)) return err;
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
