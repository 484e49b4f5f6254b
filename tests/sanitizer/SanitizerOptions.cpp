// The sanitizers' options, compiled into every program of the sanitized
// build, so that a plain ctest runs as scripts/test.sh does. Options in
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS are read after these and
// override only the ones they name.

// intercept_tls_get_addr=0: the runtime's hook of __tls_get_addr takes a
// dynamic TLS block that starts 16 bytes into a page (as libjpeg's, loaded by
// Qt's JPEG plugin for the logo, may) for an old glibc layout, reads the
// allocator's chunk header as the block's bounds, and the leak check then
// crashes on that range. Without the hook the blocks still count as roots:
// LeakSanitizer treats every allocation of the dynamic loader as one.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0:detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __lsan_default_options() {
  return "suppressions=" ZQ_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
