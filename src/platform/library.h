// Shared libraries opened when first needed, so that start-up does not pay
// for features a command never uses. A library stays loaded for the rest of
// the process.
//
//   struct Api { decltype(&::thing_open) open; decltype(&::thing_close) close; };
//   static const auto thing = platform::BindLibrary<Api>(
//       "libthing.so.1", [](platform::SharedLibrary& lib, Api& a) {
//         lib.Bind("thing_open", a.open) && lib.Bind("thing_close", a.close);
//       });
//   if (!thing.error.empty()) fail(thing.error);
//   thing.fn.open(...);
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Loads `soname` (all its symbols resolved at once). A library already
  // loaded is shared, not loaded twice.
  explicit SharedLibrary(const char* soname);

  // True when the library was loaded and all Bind calls so far succeeded.
  bool ok() const { return handle_ != nullptr && error_.empty(); }
  // Why loading or binding failed ("" when ok()).
  const std::string& error() const { return error_; }

  // Looks up `name` in the library and the libraries it depends on and
  // stores it in `fn`. False (and error() set) when it is missing.
  template <typename F>
  bool Bind(const char* name, F*& fn) {
    fn = reinterpret_cast<F*>(Symbol(name));
    return fn != nullptr;
  }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// The functions of one library, bound into the table `Api`.
template <typename Api>
struct BoundLibrary {
  Api fn{};
  std::string error;  // why the functions are unusable; "" when all bound
};

// Loads `soname` and lets `bind_all(lib, api)` bind each function.
template <typename Api, typename BindAll>
BoundLibrary<Api> BindLibrary(const char* soname, BindAll bind_all) {
  BoundLibrary<Api> out;
  SharedLibrary lib(soname);
  bind_all(lib, out.fn);
  if (!lib.ok()) out.error = lib.error();
  return out;
}

}  // namespace platform
