// Leaks one allocation on purpose, after giving a dlopen'd library a dynamic
// TLS block that starts 16 bytes into a page: the layout on which the
// sanitizer runtime's __tls_get_addr hook breaks the leak check. With the
// sanitized build's options LeakSanitizer must report exactly that leak;
// LeakCheckTest.sh checks that it does.
//
// Usage: zq_leak_check PROBE_LIBRARY
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kLeakBytes = 73;
constexpr std::size_t kTlsBytes = 8;  // the probe library's
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kBadOffset = 16;  // where the hook guesses wrong
constexpr std::size_t kMostFillers = 4096;

// Reachable from here, so that none of them is a leak.
std::array<void*, kMostFillers> fillers{};

// Allocates blocks of the TLS block's size until the allocator, handing them
// out at a steady stride, is about to hand out one that starts 16 bytes into
// a page. False when no steady stride led there.
bool PrepareBadOffset() {
  const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  for (std::size_t i = 0; i < fillers.size(); ++i) {
    fillers[i] = std::malloc(kTlsBytes);
    if (i < 2) continue;
    const std::uintptr_t stride = at(fillers[i]) - at(fillers[i - 1]);
    if (stride != at(fillers[i - 1]) - at(fillers[i - 2])) continue;
    if ((at(fillers[i]) + stride) % kPage == kBadOffset) return true;
  }
  return false;
}

void* volatile leakSink = nullptr;

[[gnu::noinline]] void LeakOnce() {
  leakSink = std::malloc(kLeakBytes);
  leakSink = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROBE_LIBRARY\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  using ProbeAddress = void* (*)();
  const auto probeAddress = reinterpret_cast<ProbeAddress>(dlsym(library, "ZqTlsProbeAddress"));
  if (probeAddress == nullptr) {
    std::fprintf(stderr, "dlsym: %s\n", dlerror());
    return 2;
  }

  const bool prepared = PrepareBadOffset();
  // Nothing may allocate between the preparation and the first access.
  const auto block = reinterpret_cast<std::uintptr_t>(probeAddress());
  std::printf("heap prepared: %s; TLS block at page offset %zu\n", prepared ? "yes" : "no",
              static_cast<std::size_t>(block % kPage));

  LeakOnce();
  std::printf("leaked %zu bytes\n", kLeakBytes);
  // The leak check runs after this and may abort, which would lose the buffer.
  std::fflush(stdout);
  return 0;
}
