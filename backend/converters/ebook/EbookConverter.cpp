#include "backend/converters/ebook/EbookConverter.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backend/converters/ebook/BookRewrite.h"
#include "backend/converters/ebook/CalibreFolder.h"
#include "backend/converters/ebook/CalibreProgress.h"
#include "backend/converters/ebook/EpubArchive.h"
#include "backend/utils/ErrorCodes.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileIO.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/ToolOutput.h"

namespace transmuto {

namespace {

namespace fs = std::filesystem;

constexpr char kDownloadAddress[] = "https://calibre-ebook.com/download";

Error calibreMissing() {
  return Error::App(codes::kCalibreNotInstalled, {{"url", kDownloadAddress}});
}

// A Calibre failure that means something about the book itself (not a ZIP archive, locked by
// DRM, nothing in its spine) gets the code that says so; any other keeps Calibre's own cause.
Error explainCalibre(const std::string& input, const Error& err) {
  const std::string details = ErrorDetails(err);
  if (details.empty()) return err;
  std::string format = GetFileFormat(input);
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  switch (ExtractCalibreFailure(details).kind) {
    case FailureKind::kNotZip:
      return CodedError(codes::kBookNotZip, {{"format", format}}, details);
    case FailureKind::kDrm:
      return CodedError(codes::kBookDrm, {}, details);
    case FailureKind::kEmptySpine:
      return CodedError(codes::kBookEmpty, {}, details);
    default:
      return err;
  }
}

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
  if (!IsInstalled(CalibreTool())) return calibreMissing();
  return ValidateFile(input);
}

Error EbookConverter::Convert(const ContextPtr& ctx, const std::string& input,
                              const std::string& output, const std::string& target,
                              const Options& options, const ProgressCallback& progress) const {
  if (ctx->Done()) return ctx->Err();
  progress(10, "Validating Calibre installation");
  if (!IsInstalled(CalibreTool())) return calibreMissing();
  progress(30, "Preparing conversion");
  // ebook-convert unpacks a book whole; the archive checks of the in-process reader keep a
  // book that lies about its sizes, or names places outside itself, from ever reaching it.
  if (GetFileFormat(input) == "epub") {
    if (Error err = CheckBookArchive(input)) return err;
  }
  if (Error err = EnsureDir(output)) return err;
  RemoveStaleCalibreFolders(CalibreFolderBase());
  CalibreFolder folder;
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
  settings.privateFolder = folder.path().string();
  std::error_code size_ec;
  settings.diskLimit = DiskLimitFor(fs::file_size(input, size_ec));
  // Its own "NN% ..." lines move the file from 50 towards 95.
  int reported = 50;
  settings.onStdoutLine = [&](std::string_view line) {
    const auto percent = CalibrePercent(line);
    if (!percent || 50 + *percent * 45 / 100 <= reported) return;
    reported = 50 + *percent * 45 / 100;
    progress(reported, "Converting ebook");
  };
  auto run = Execute(CalibreTool(), ctx, args, TimeLimit(), settings);
  if (!run.ok()) return Error::Wrap("Calibre conversion failed", explainCalibre(input, run.error()));
  if (private_output.extension() == ".epub") {
    // Calibre's EPUB breaks the format's rules in many small ways (missing alternative texts,
    // elements out of place, an EPUB 2 package); written again by our own writer, every EPUB
    // the program makes is valid EPUB 3.
    auto book = RewriteBook(private_output.string());
    if (!book.ok()) return Error::Wrap("failed to read the book Calibre wrote", book.error());
    if (Error err = WriteWholeFile(output, *book)) return err;
  } else if (Error err = copyOut(private_output, output)) {
    return err;
  }
  progress(100, "Conversion completed");
  return {};
}

}  // namespace transmuto
