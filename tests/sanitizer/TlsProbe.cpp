// A library with 8 bytes of thread-local storage, as libjpeg has. Loaded with
// dlopen, it gets a dynamic TLS block: glibc's malloc of 8 bytes at the first
// access.
#include <cstdint>

namespace {
thread_local std::uint64_t probe = 0;
}

// The first call allocates the calling thread's block.
extern "C" void* ZqTlsProbeAddress() { return &probe; }
