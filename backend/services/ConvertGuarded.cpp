/*
 * Turns an exception thrown while one file is being handled into that file's coded error plus a
 * log line, so callers get an Error value back and nothing propagates further.
 */
#include "backend/services/ConvertGuarded.h"

#include <exception>
#include <new>
#include <typeinfo>

#include "backend/utils/ErrorCodes.h"
#include "backend/utils/Logger.h"

namespace transmuto {

Error ErrorFromException(std::exception_ptr exception, const std::string& where) {
  std::string what;
  const char* code = codes::kInternal;
  try {
    // Rethrowing is how the stored exception's type is learned; std::bad_alloc is caught before
    // std::exception because it derives from it and would otherwise fall into the generic branch.
    std::rethrow_exception(exception);
  } catch (const std::bad_alloc& e) {
    code = codes::kOutOfMemory;
    what = std::string("std::bad_alloc: ") + e.what();
  } catch (const std::exception& e) {
    what = std::string(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    what = "an exception of unknown type";
  }
  logger::Error("%s threw %s", where, what);
  return Error::Wrap(where + " threw " + what, CodedError(code, {}, what));
}

Error ConvertGuarded(const Converter& converter, const ContextPtr& ctx, const std::string& input,
                     const std::string& output, const std::string& target,
                     const Options& options, const ProgressCallback& progress) {
  try {
    return converter.Convert(ctx, input, output, target, options, progress);
  } catch (...) {
    return ErrorFromException(std::current_exception(), "converting " + input);
  }
}

}  // namespace transmuto
