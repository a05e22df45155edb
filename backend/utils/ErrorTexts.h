#pragma once

#include <map>
#include <string>

#include "backend/utils/AppError.h"
#include "backend/utils/Error.h"
#include "backend/utils/ErrorCodes.h"

namespace transmuto {

// The one place where coded errors become English: for the log, the command line, the "error"
// text of a failed file and the history. The page has its own words for the same codes in its
// catalogue ("error.<code>", same named parameters); these sentences are its English entries.

// Code -> sentence template with "{name}" placeholders for the parameters.
const std::map<std::string, std::string>& ErrorTemplates();

// The code's sentence with its parameters filled in; the bare code when it has none.
std::string ErrorSentence(const AppError& app);

// One short English line for any error: a coded error (or one wrapping a coded error) gives its
// sentence; a plain error gives the first line of its text, cut to a few hundred characters.
std::string DescribeError(const Error& err);

}  // namespace transmuto
