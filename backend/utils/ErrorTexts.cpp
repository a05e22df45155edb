/*
 * Turns errors into one English line. A coded error's template is looked up by code, and each
 * "{name}" placeholder is replaced with the matching parameter. A plain error is cut to its first
 * line and 300 bytes. ErrorTemplates is built once, on first use.
 */
#include "backend/utils/ErrorTexts.h"

namespace transmuto {

namespace {

// A plain error's text is cut to this many bytes (then "..."), so that no tool output or stack of
// wrapped texts reaches a table cell.
constexpr std::size_t kMaxPlainLength = 300;

// Strings are inserted bare, without JSON quotes. Any other value is dumped as compact JSON, with
// invalid UTF-8 replaced rather than thrown on.
std::string paramText(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Cuts at a UTF-8 character boundary at or before `max` bytes.
std::string cutUtf8(const std::string& s, std::size_t max) {
  // Example: a 400-byte text with a two-byte character at bytes 299 and 300. Byte 300 is a
  // continuation byte, so end steps back to 299 and the result is 299 bytes plus "...".
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end) + "...";
}

}  // namespace

const std::map<std::string, std::string>& ErrorTemplates() {
  static const std::map<std::string, std::string> kTemplates = {
      {codes::kConversionFailed, "Conversion failed: {reason}"},
      {codes::kFileNotFound, "File not found: {path}"},
      {codes::kFileTooLarge, "File too large: {size}"},
      {codes::kFileNoPermission, "Permission denied: {path}"},
      {codes::kNotRegularFile, "Not a regular file: {path}"},
      {codes::kUnsupportedFormat, "Unsupported conversion: {from} → {to}"},
      {codes::kNoFiles, "No files selected"},
      {codes::kInvalidRequest, "Invalid request"},
      {codes::kNetworkError, "Network error"},
      {codes::kUnknownFormat, "Unknown file format"},
      {codes::kTimeout, "Conversion timeout: the file took longer than {limit}."},
      {codes::kFFmpegNotInstalled,
       "FFmpeg is not installed: install it from {url} or add it to the system PATH."},
      {codes::kCalibreNotInstalled,
       "Calibre is not installed: install it from {url} or add ebook-convert to the system PATH."},
      {codes::kFFmpegFailed, "FFmpeg could not convert this file: {cause}."},
      {codes::kCalibreFailed, "Calibre could not convert this book: {cause}."},
      {codes::kToolFailed, "{tool} failed: {cause}."},
      {codes::kToolTimeout, "{tool} took longer than {limit} and was stopped."},
      {codes::kToolStartFailed, "{tool} could not be started: {reason}."},
      {codes::kInvalidVideo,
       "This file is not a valid {format} video (it may be damaged or incomplete)."},
      {codes::kInvalidAudio,
       "This file is not a valid {format} audio file (it may be damaged or incomplete)."},
      {codes::kNoAudioTrack, "This file has no sound track."},
      {codes::kBookNotZip, "This is not an {format} book: it is not a ZIP archive."},
      {codes::kBookDrm, "This book is protected by DRM and cannot be converted."},
      {codes::kBookEmpty, "This book has no readable content (its spine is empty)."},
      {codes::kInvalidBook, "This is not a valid {format} book: {reason}."},
      {codes::kInvalidJson, "This is not valid JSON: {reason} (line {line}, column {column})."},
      {codes::kInvalidImage,
       "This file is not a valid {format} image (it may be damaged or incomplete)."},
      {codes::kOutputNameTooLong, "The output name is too long."},
      {codes::kDiskFull, "There is not enough space on the disk for the output."},
      {codes::kOutputNoPermission, "Permission denied: cannot write the output into {path}."},
      {codes::kNoOutput, "The converter produced no output file."},
      {codes::kOutOfMemory, "Not enough memory to convert this file."},
      {codes::kInternal, "An internal error stopped the conversion of this file."},
      {"ERR_TOOL_MEMORY_LIMIT", "Needed more than {limit} of memory and was stopped"},
      {"ERR_TOOL_DISK_LIMIT", "Wrote more than {limit} of temporary files and was stopped"},
      {"ERR_BOOK_SIZE_MISMATCH", "Damaged book: entry {entry} is larger than it declares"},
      {"ERR_BOOK_UNSAFE_ENTRY", "Unsafe book: entry {entry} is a link or leads outside the book"},
      {"ERR_NO_SOUND", "The file holds no sound"},
      {"ERR_NO_PICTURE", "The file holds no picture"},
      {"ERR_NO_TEXT", "None of the file's text can be converted. Is it HTML saved as Markdown?"},
      {"ERR_BOOK_NO_CHAPTERS", "The book's reading order leads to no chapter"},
      {"ERR_CANCELLED", "Cancelled"},
      {"ERR_NO_TARGET_FORMAT", "No target format selected"},
      {"ERR_TOO_MANY_FILES", "The folder {path} holds more than {limit} files to convert; convert its sub-folders one at a time."},
      {"ERR_FOLDER_UNREADABLE", "The folder {path} cannot be read."},
      {"ERR_PRESET_NOT_FOUND", "There is no preset named \"{name}\"."},
      {"ERR_PRESET_EXISTS", "A preset named \"{name}\" already exists."},
      {"ERR_PRESET_INVALID", "The preset cannot be used: {reason}."},
  };
  return kTemplates;
}

std::string ErrorSentence(const AppError& app) {
  const auto& templates = ErrorTemplates();
  const auto it = templates.find(app.code);
  // A code without a template is returned as is, which is also the text of that error.
  if (it == templates.end()) return app.code;
  const std::string& tpl = it->second;
  std::string out;
  std::size_t pos = 0;
  // Example: "{tool} failed: {cause}." with only tool = "FFmpeg" gives "FFmpeg failed: {cause}.".
  // A placeholder whose parameter is missing is kept literally.
  while (pos < tpl.size()) {
    const std::size_t open = tpl.find('{', pos);
    const std::size_t close = open == std::string::npos ? open : tpl.find('}', open);
    // A '{' with no closing '}' after it, or no '{' at all, ends the scan: the rest of the
    // template is copied literally.
    if (close == std::string::npos) {
      out += tpl.substr(pos);
      break;
    }
    out += tpl.substr(pos, open - pos);
    // The name is the text between the braces, taken as is: "{ x }" looks up " x ".
    const std::string name = tpl.substr(open + 1, close - open - 1);
    if (app.params.is_object() && app.params.contains(name)) {
      out += paramText(app.params[name]);
    } else {
      out += tpl.substr(open, close - open + 1);
    }
    pos = close + 1;
  }
  return out;
}

std::string DescribeError(const Error& err) {
  if (err.ok()) return "";
  if (const AppError* app = err.AsAppError()) return ErrorSentence(*app);
  const std::string& text = err.text();
  // find returns npos when there is no newline, and substr then keeps the whole text before it is
  // cut to 300 bytes.
  return cutUtf8(text.substr(0, text.find('\n')), kMaxPlainLength);
}

}  // namespace transmuto
