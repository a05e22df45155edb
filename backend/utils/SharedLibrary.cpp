#include "backend/utils/SharedLibrary.h"

#include <dlfcn.h>

namespace transmuto {

// dlopen/dlsym by hand: no library in the build wraps them, and the wrapper is this small.

ErrorOr<SharedLibrary> SharedLibrary::Open(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Error::Make(why != nullptr ? why : name + ": cannot be opened");
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::lookUp(const char* symbol) {
  void* fn = dlsym(handle_, symbol);
  if (fn == nullptr && missing_.empty()) missing_ = symbol;
  return fn;
}

std::string SharedLibrary::Missing() {
  if (!missing_.empty() && handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  return missing_;
}

}  // namespace transmuto
