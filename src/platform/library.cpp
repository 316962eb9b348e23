/*
 * Opens shared libraries with dlopen and looks up symbols, keeping only the first failure's text
 * in error_.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : std::string("cannot load ") + soname;
  }
}

void* SharedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  ::dlerror();
  void* sym = ::dlsym(handle_, name);
  if (!sym && error_.empty()) {
    const char* why = ::dlerror();
    error_ = why ? why : std::string("missing symbol ") + name;
  }
  return sym;
}

}  // namespace platform
