#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "backend/utils/AppError.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The codes of a file's failure (beside the request codes of AppError.h). Their English
// sentences are in ErrorTexts.cpp, and the page's under "error.<code>" in its catalogue, with
// the same named parameters (noted here).
namespace codes {
inline constexpr const char* kUnknownFormat = "ERR_UNKNOWN_FORMAT";
inline constexpr const char* kTimeout = "ERR_TIMEOUT";                        // limit
inline constexpr const char* kFFmpegNotInstalled = "ERR_FFMPEG_NOT_INSTALLED";  // url
inline constexpr const char* kCalibreNotInstalled = "ERR_CALIBRE_NOT_INSTALLED";  // url
inline constexpr const char* kFFmpegFailed = "ERR_FFMPEG_FAILED";    // cause
inline constexpr const char* kCalibreFailed = "ERR_CALIBRE_FAILED";  // cause
inline constexpr const char* kToolFailed = "ERR_TOOL_FAILED";        // tool, cause
inline constexpr const char* kToolTimeout = "ERR_TOOL_TIMEOUT";      // tool, limit
inline constexpr const char* kToolStartFailed = "ERR_TOOL_START_FAILED";  // tool, reason
inline constexpr const char* kInvalidVideo = "ERR_INVALID_VIDEO";    // format
inline constexpr const char* kInvalidAudio = "ERR_INVALID_AUDIO";    // format
inline constexpr const char* kNoAudioTrack = "ERR_NO_AUDIO_TRACK";
inline constexpr const char* kBookNotZip = "ERR_BOOK_NOT_ZIP";        // format
inline constexpr const char* kBookDrm = "ERR_BOOK_DRM";
inline constexpr const char* kBookEmpty = "ERR_BOOK_EMPTY";
inline constexpr const char* kInvalidBook = "ERR_INVALID_BOOK";       // format, reason
inline constexpr const char* kInvalidJson = "ERR_INVALID_JSON";       // line, column, reason
inline constexpr const char* kInvalidImage = "ERR_INVALID_IMAGE";     // format
inline constexpr const char* kOutputNameTooLong = "ERR_OUTPUT_NAME_TOO_LONG";
inline constexpr const char* kDiskFull = "ERR_DISK_FULL";
inline constexpr const char* kOutputNoPermission = "ERR_OUTPUT_NO_PERMISSION";  // path
inline constexpr const char* kNoOutput = "ERR_NO_OUTPUT";
inline constexpr const char* kOutOfMemory = "ERR_OUT_OF_MEMORY";
inline constexpr const char* kInternal = "ERR_INTERNAL";

// The parameter that carries the long text behind a coded error: an outside program's output
// (its last 64 KiB), an exception's text. It rides with the error inside the engine and never
// leaves it as a parameter: AppError::ToJson and the file statuses leave it out; it goes to the
// log and to the page's "Details" (GetFileErrorDetails).
inline constexpr const char* kDetailsParam = "details";
}  // namespace codes

// A coded error with its parameters and the long text behind it.
Error CodedError(const std::string& code, nlohmann::ordered_json params, std::string details);
// The long text of the first coded error in the chain; empty when it has none.
std::string ErrorDetails(const Error& err);
// A coded error's parameters as a person and the page see them: without the details.
nlohmann::ordered_json PublicParams(const AppError& app);

}  // namespace transmuto
