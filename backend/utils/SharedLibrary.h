#pragma once

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// A shared library opened at run time, for the few large libraries that only one rarely used
// feature needs (loaded at every start otherwise). Open it, Find each function, then check
// Missing(); a library that opened stays loaded for the life of the process.
class SharedLibrary {
 public:
  // Opens `name` (a soname) with its dependencies; the error is the loader's reason.
  static ErrorOr<SharedLibrary> Open(const std::string& name);

  // Sets `fn` to the function `symbol`, searched in the library and then its dependencies; a
  // symbol not found leaves `fn` null and is remembered for Missing().
  template <typename Fn>
  void Find(const char* symbol, Fn& fn) {
    fn = reinterpret_cast<Fn>(lookUp(symbol));
  }

  // The first symbol Find did not find ("" when none); when there is one the library is closed.
  std::string Missing();

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* lookUp(const char* symbol);

  void* handle_;
  std::string missing_;
};

}  // namespace transmuto
