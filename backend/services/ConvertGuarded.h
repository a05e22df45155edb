#pragma once

#include <string>

#include "backend/converters/Converter.h"
#include "backend/utils/Context.h"
#include "backend/utils/Error.h"

namespace transmuto {

// A converter's Convert inside the boundary of one file: an exception that escapes it becomes
// this file's error instead of ending the task and the program. std::bad_alloc gives
// ERR_OUT_OF_MEMORY, any other exception ERR_INTERNAL; the exception's type and text are the
// error's details (and go to the log with the file).
Error ConvertGuarded(const Converter& converter, const ContextPtr& ctx, const std::string& input,
                     const std::string& output, const std::string& target,
                     const Options& options, const ProgressCallback& progress);

// The error an exception stands for, as above; `where` names what was running.
Error ErrorFromException(std::exception_ptr exception, const std::string& where);

}  // namespace transmuto
