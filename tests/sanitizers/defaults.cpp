// Run-time options of the sanitized test build, linked into every program
// of that build (the binary, the test programs, the stand-ins). Options given
// in ASAN_OPTIONS, UBSAN_OPTIONS or LSAN_OPTIONS still take precedence.
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:check_initialization_order=1:strict_init_order=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "suppressions=" BCLI_LSAN_SUPPRESSIONS; }
}
