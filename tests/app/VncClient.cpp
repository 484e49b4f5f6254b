// zq-vnc-client PORT PASSWORD [look DX DY | colours DX DY W H | click DX DY]...: a small VNC
// viewer for the tests, on 127.0.0.1:PORT. It authenticates with PASSWORD,
// takes the whole screen in raw 32-bit pixels and prints
//   authenticated
//   framebuffer W H
//   window X Y W H      the box of the pixels that differ from the bottom
//                       right corner's, the background without a window
// then, for each command, window-relative: "pixel DX DY R G B"; "colours
// DX DY W H N", how many colours the box holds; or a click of the first
// button there as a user would ("clicked DX DY").
// Exit codes: 0 done, 3 the server refused the password (its reason is
// printed), 4 no window on the screen, 5 the server asks for no password,
// 1 any other failure. Every wait is bounded: 20 s in all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VncAuth.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Failure : std::runtime_error {
  Failure(int exitCode, const std::string& what) : std::runtime_error(what), code(exitCode) {}
  int code;
};

class Connection {
 public:
  explicit Connection(uint16_t port) : deadline_(Clock::now() + std::chrono::seconds(20)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Failure(1, std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw Failure(1, std::string("connect: ") + std::strerror(errno));
    }
  }
  ~Connection() { close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::vector<uint8_t> Read(size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      pollfd waiting{fd_, POLLIN, 0};
      if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) == 0) {
        throw Failure(1, "timed out waiting for the server");
      }
      const ssize_t n = read(fd_, bytes.data() + got, size - got);
      if (n == 0) throw Failure(1, "the server closed the connection");
      if (n < 0 && errno != EINTR) throw Failure(1, std::string("read: ") + std::strerror(errno));
      if (n > 0) got += static_cast<size_t>(n);
    }
    return bytes;
  }
  uint8_t U8() { return Read(1)[0]; }
  uint16_t U16() {
    const auto b = Read(2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
  }
  uint32_t U32() {
    const auto b = Read(4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  std::string Text(size_t size) {
    const auto b = Read(size);
    return std::string(b.begin(), b.end());
  }

  void Write(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0 && errno != EINTR) throw Failure(1, std::string("write: ") + std::strerror(errno));
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }

 private:
  int fd_ = -1;
  Clock::time_point deadline_;
};

void Put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Version and security handshake up to the server's init; 3.3, 3.7 and 3.8.
void Authenticate(Connection& server, std::string_view password) {
  const std::string version = server.Text(12);
  if (version.compare(0, 4, "RFB ") != 0) throw Failure(1, "not an RFB server: " + version);
  const int minor = std::atoi(version.c_str() + 8);
  const int major = std::atoi(version.c_str() + 4);
  const int ours = major > 3 || minor >= 8 ? 8 : minor >= 7 ? 7 : 3;
  const std::string reply = "RFB 003.00" + std::to_string(ours) + "\n";
  server.Write(std::vector<uint8_t>(reply.begin(), reply.end()));

  uint32_t type = 0;
  if (ours == 3) {
    type = server.U32();
  } else {
    const uint8_t count = server.U8();
    if (count == 0) throw Failure(1, "the server refused: " + server.Text(server.U32()));
    const std::vector<uint8_t> types = server.Read(count);
    for (const uint8_t offered : types) {
      if (offered == 2) type = 2;
    }
    if (type != 2) {
      throw Failure(
          5, "the server offers no VNC authentication, first type " + std::to_string(types[0]));
    }
    server.Write({2});
  }
  if (type == 0) throw Failure(1, "the server refused: " + server.Text(server.U32()));
  if (type != 2)
    throw Failure(5, "the server asks for no password (type " + std::to_string(type) + ")");

  const std::vector<uint8_t> bytes = server.Read(16);
  vnc_test::VncChallenge challenge{};
  std::copy(bytes.begin(), bytes.end(), challenge.begin());
  const vnc_test::VncChallenge response = vnc_test::VncAuthResponse(password, challenge);
  server.Write(std::vector<uint8_t>(response.begin(), response.end()));
  if (server.U32() != 0) {
    throw Failure(3, "refused: " + (ours == 8 ? server.Text(server.U32()) : std::string("-")));
  }
  std::printf("authenticated\n");
}

// The pointer's shape as a pseudo-rectangle: asked for, so that the server
// sends it apart instead of painting it into the pixels.
constexpr uint32_t kRichCursor = 0xFFFFFF11;  // -239

struct Screen {
  unsigned width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(unsigned x, unsigned y) const { return pixels[size_t{y} * width + x]; }
};

// Asks for the region and reads updates until all of it has come.
void Update(Connection& server, Screen& screen, unsigned x, unsigned y, unsigned w, unsigned h) {
  std::vector<uint8_t> request{3, 0};
  for (const unsigned value : {x, y, w, h}) Put16(request, value);
  server.Write(request);
  std::vector<bool> covered(size_t{w} * h, false);
  size_t left = covered.size();
  while (left > 0) {
    const uint8_t message = server.U8();
    if (message == 2) continue;  // Bell
    if (message == 3) {          // ServerCutText
      server.Read(3);
      server.Read(server.U32());
      continue;
    }
    if (message != 0) throw Failure(1, "unexpected server message " + std::to_string(message));
    server.Read(1);
    const uint16_t rectangles = server.U16();
    for (uint16_t r = 0; r < rectangles; ++r) {
      const unsigned rx = server.U16(), ry = server.U16(), rw = server.U16(), rh = server.U16();
      const uint32_t encoding = server.U32();
      if (encoding == kRichCursor) {
        server.Read(size_t{rw} * rh * 4 + (rw + 7) / 8 * size_t{rh});
        continue;
      }
      if (encoding != 0) throw Failure(1, "not raw: encoding " + std::to_string(encoding));
      if (rx + rw > screen.width || ry + rh > screen.height)
        throw Failure(1, "rectangle off screen");
      const std::vector<uint8_t> raw = server.Read(size_t{rw} * rh * 4);
      for (unsigned j = 0; j < rh; ++j) {
        for (unsigned i = 0; i < rw; ++i) {
          // Little-endian 32-bit pixels, blue in the low byte: see SetPixelFormat.
          const uint8_t* p = &raw[(size_t{j} * rw + i) * 4];
          screen.pixels[size_t{ry + j} * screen.width + rx + i] =
              uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
          const unsigned cx = rx + i, cy = ry + j;
          if (cx >= x && cx < x + w && cy >= y && cy < y + h) {
            const size_t k = size_t{cy - y} * w + (cx - x);
            if (!covered[k]) {
              covered[k] = true;
              --left;
            }
          }
        }
      }
    }
    if (left > 0) server.Write(request);
  }
}

void Pointer(Connection& server, uint8_t buttons, unsigned x, unsigned y) {
  std::vector<uint8_t> event{5, buttons};
  Put16(event, x);
  Put16(event, y);
  server.Write(event);
}

unsigned Number(const char* word) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(word, &end, 10);
  if (*word == '\0' || *end != '\0' || value > 65535) {
    throw Failure(1, std::string("not a number: ") + word);
  }
  return static_cast<unsigned>(value);
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    throw Failure(1,
                  "usage: zq-vnc-client PORT PASSWORD [look DX DY | colours DX DY W H | "
                  "click DX DY]...");
  }
  Connection server(static_cast<uint16_t>(Number(argv[1])));
  Authenticate(server, argv[2]);

  server.Write({1});  // ClientInit: shared, other viewers stay
  Screen screen;
  screen.width = server.U16();
  screen.height = server.U16();
  server.Read(16);
  server.Read(server.U32());
  screen.pixels.assign(size_t{screen.width} * screen.height, 0);
  std::printf("framebuffer %u %u\n", screen.width, screen.height);

  // SetPixelFormat: 32 bits per pixel, depth 24, little-endian, true
  // colour, 255 levels each, red shifted by 16, green by 8, blue by 0.
  server.Write({0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
  server.Write({2, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x11});  // SetEncodings: raw
  Update(server, screen, 0, 0, screen.width, screen.height);

  const uint32_t background = screen.At(screen.width - 1, screen.height - 1);
  unsigned left = screen.width, top = screen.height, right = 0, bottom = 0;
  for (unsigned y = 0; y < screen.height; ++y) {
    for (unsigned x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (left > right) throw Failure(4, "no window: the whole screen is one colour");
  std::printf("window %u %u %u %u\n", left, top, right - left + 1, bottom - top + 1);

  for (int i = 3; i < argc; i += 3) {
    if (i + 2 >= argc) throw Failure(1, "a command without its place");
    const std::string_view command = argv[i];
    const unsigned x = left + Number(argv[i + 1]), y = top + Number(argv[i + 2]);
    if (x >= screen.width || y >= screen.height) throw Failure(1, "off screen");
    if (command == "look") {
      const uint32_t p = screen.At(x, y);
      std::printf("pixel %s %s %u %u %u\n", argv[i + 1], argv[i + 2], p >> 16, (p >> 8) & 0xFF,
                  p & 0xFF);
    } else if (command == "colours") {
      i += 2;
      if (i + 2 >= argc) throw Failure(1, "colours DX DY W H");
      const unsigned w = Number(argv[i + 1]), h = Number(argv[i + 2]);
      if (x + w > screen.width || y + h > screen.height) throw Failure(1, "off screen");
      std::vector<uint32_t> seen;
      for (unsigned j = 0; j < h; ++j) {
        for (unsigned k = 0; k < w; ++k) {
          const uint32_t p = screen.At(x + k, y + j);
          if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
      }
      std::printf("colours %s %s %u %u %zu\n", argv[i - 1], argv[i], w, h, seen.size());
    } else if (command == "click") {
      Pointer(server, 0, x, y);
      Pointer(server, 1, x, y);
      Pointer(server, 0, x, y);
      // An answer to a later request: the server has taken the events.
      Update(server, screen, x, y, 1, 1);
      std::printf("clicked %s %s\n", argv[i + 1], argv[i + 2]);
    } else {
      throw Failure(1, "unknown command: " + std::string(command));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.what());
    return failure.code;
  }
}
