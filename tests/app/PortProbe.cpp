// zq-port-probe PORT...: exits 0 when every UDP port can be bound on all
// local IPv4 addresses, as the tool binds its own; otherwise names each
// port that another program holds and exits 1. For the tests that need the
// tool's real ports, so that they fail with the reason instead of waiting.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  int held = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    unsigned port = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), port);
    if (error != std::errc() || end != word.data() + word.size() || port == 0 || port > 65535) {
      std::fprintf(stderr, "zq-port-probe: not a port: %s\n", argv[i]);
      return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      std::fprintf(stderr, "zq-port-probe: socket: %s\n", std::strerror(errno));
      return 2;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::printf("UDP port %u is held by another program on this machine (%s)\n", port,
                  std::strerror(errno));
      ++held;
    }
    close(fd);
  }
  return held == 0 ? 0 : 1;
}
