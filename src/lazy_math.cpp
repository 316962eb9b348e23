// The release program takes the few functions of the maths library it uses
// from the library's static archive, so that libm is not loaded at every
// start (CMakeLists.txt). The archive's pow cannot be linked into a program
// that uses the shared C library (it picks its variant from the C library's
// internal description of the processor), so pow is bound from libm on its
// first call: only a command that scales a picture loads it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" double pow(double x, double y) {
  using Pow = double (*)(double, double);
  static const Pow real = [] {
    void* lib = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    void* fn = lib ? dlsym(lib, "pow") : nullptr;
    if (!fn) {
      std::fprintf(stderr, "libm.so.6: %s\n", dlerror());
      std::abort();
    }
    return reinterpret_cast<Pow>(fn);
  }();
  return real(x, y);
}
