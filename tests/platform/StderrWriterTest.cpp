// The stderr writer against readers that take nothing: a full pipe that
// nobody reads, a full socket, a terminal stopped as by Ctrl+S. No call may
// wait past its bounds, lines keep their order, and what could not go is
// dropped, not sent late.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "Application.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Reader { Pipe, Socket, Terminal };

const char* NameOf(Reader reader) {
  return reader == Reader::Pipe ? "Pipe" : reader == Reader::Socket ? "Socket" : "Terminal";
}

void PrintTo(Reader reader, std::ostream* os) { *os << NameOf(reader); }

// Everything the reader's end holds now, without waiting.
std::string Drain(int fd) {
  std::string bytes;
  std::array<char, 4096> piece{};
  for (;;) {
    const ssize_t count = read(fd, piece.data(), piece.size());
    if (count <= 0) return bytes;
    bytes.append(piece.data(), static_cast<std::size_t>(count));
  }
}

// A stderr that takes nothing until Resume(): the writer's end is on
// descriptor 2 while it lives. A pipe and a socket are filled first, through
// a description of the test's own; the terminal is stopped.
class StuckStderr {
 public:
  explicit StuckStderr(Reader reader) : Kind(reader) {
    std::array<int, 2> ends{};
    if (reader == Reader::Pipe) {
      EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    } else if (reader == Reader::Socket) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    } else {
      ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(ends[0], 0);
      EXPECT_EQ(grantpt(ends[0]), 0);
      EXPECT_EQ(unlockpt(ends[0]), 0);
      ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(ends[1], 0);
      termios mode{};
      EXPECT_EQ(tcgetattr(ends[1], &mode), 0);
      // Bytes as written, and Ctrl+S and Ctrl+Q honoured.
      cfmakeraw(&mode);
      mode.c_iflag |= IXON;
      EXPECT_EQ(tcsetattr(ends[1], TCSANOW, &mode), 0);
    }
    ReadEnd = ends[0];
    WriteEnd = ends[1];
    fcntl(ReadEnd, F_SETFL, fcntl(ReadEnd, F_GETFL) | O_NONBLOCK);
    if (reader == Reader::Terminal) {
      // What Ctrl+S does, without waiting for the terminal to read it.
      EXPECT_EQ(tcflow(WriteEnd, TCOOFF), 0);
    } else {
      const int filler = reader == Reader::Pipe
                             ? open(("/proc/self/fd/" + std::to_string(WriteEnd)).c_str(),
                                    O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                             : fcntl(WriteEnd, F_DUPFD_CLOEXEC, 3);
      const std::string chunk(64, 'p');
      for (;;) {
        const ssize_t written = reader == Reader::Socket
                                    ? send(filler, chunk.data(), chunk.size(), MSG_DONTWAIT)
                                    : write(filler, chunk.data(), chunk.size());
        if (written <= 0) break;
        Prefill.append(chunk, 0, static_cast<std::size_t>(written));
      }
      close(filler);
      EXPECT_GT(Prefill.size(), 0u);
    }
    std::fflush(stderr);
    SavedStderr = fcntl(2, F_DUPFD_CLOEXEC, 10);
    dup2(WriteEnd, 2);
  }
  ~StuckStderr() {
    dup2(SavedStderr, 2);
    close(SavedStderr);
    close(WriteEnd);
    close(ReadEnd);
    ResetStderrWriter();
  }
  StuckStderr(const StuckStderr&) = delete;
  StuckStderr& operator=(const StuckStderr&) = delete;

  // The reader takes again: what it had is read, and the terminal goes on.
  std::string Resume() {
    if (Kind == Reader::Terminal) tcflow(WriteEnd, TCOON);
    return Drain(ReadEnd);
  }

  const Reader Kind;
  int ReadEnd = -1;
  int WriteEnd = -1;
  std::string Prefill;

 private:
  int SavedStderr = -1;
};

class StderrWriterTest : public ::testing::Test {
 protected:
  StderrWriterTest() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &OldPipe);
    ResetStderrWriter();
  }
  ~StderrWriterTest() override { sigaction(SIGPIPE, &OldPipe, nullptr); }

  // Runs write on a thread of its own and waits for it at most bound; a
  // write that is still held then is freed by the reader taking again (so
  // that the test ends) and reported as held.
  static bool ReturnsWithin(std::chrono::seconds bound, StuckStderr& stuck,
                            const std::function<void()>& write) {
    std::packaged_task<void()> task(write);
    std::future<void> done = task.get_future();
    std::thread writer(std::move(task));
    const bool returned = done.wait_for(bound) == std::future_status::ready;
    while (done.wait_for(10ms) != std::future_status::ready) stuck.Resume();
    writer.join();
    return returned;
  }

  struct sigaction OldPipe {};
};

class StuckStderrTest : public StderrWriterTest, public ::testing::WithParamInterface<Reader> {};

// Many lines to a stderr that takes nothing return at once, leave
// descriptor 2's own description as it was (blocking), and are dropped:
// once the reader takes again, the next lines arrive, whole and in order,
// and none of the dropped ones comes late.
TEST_P(StuckStderrTest, DropsWhatItCannotWriteAndGoesOnWhenTheReaderTakes) {
  StuckStderr stuck(GetParam());
  const int flagsBefore = fcntl(2, F_GETFL);
  const bool returned = ReturnsWithin(10s, stuck, [] {
    for (int i = 0; i < 500; ++i) WriteStderrLine(QStringLiteral("dropped %1").arg(i));
  });
  EXPECT_TRUE(returned) << "a write to the stuck stderr was held";
  EXPECT_EQ(fcntl(2, F_GETFL), flagsBefore);
  std::string received = stuck.Resume();
  for (int i = 1; i <= 3; ++i) WriteStderrLine(QStringLiteral("after %1").arg(i));
  received += Drain(stuck.ReadEnd);
  EXPECT_EQ(received, stuck.Prefill + "after 1\nafter 2\nafter 3\n");
}

INSTANTIATE_TEST_SUITE_P(Readers, StuckStderrTest,
                         ::testing::Values(Reader::Pipe, Reader::Socket, Reader::Terminal),
                         [](const ::testing::TestParamInfo<Reader>& param) {
                           return std::string(NameOf(param.param));
                         });

// A reader that takes again within the line's bound gets the line: the
// bound is a wait, not a drop at the first full pipe.
TEST_F(StderrWriterTest, ALineWaitsForTheReaderWithinItsBound) {
  ResetStderrWriter({.PerLine = 10s, .InAll = 20s});
  StuckStderr stuck(Reader::Pipe);
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(200ms);
    received = stuck.Resume();
  });
  WriteStderrLine(QStringLiteral("waited"));
  reader.join();
  received += Drain(stuck.ReadEnd);
  EXPECT_EQ(received, stuck.Prefill + "waited\n");
}

// Once a line found no room within its bound, the next ones get a single
// try that does not wait: a reader that takes again shortly after does not
// get them, only the line after it has taken.
TEST_F(StderrWriterTest, AfterALineTimedOutTheNextOnesDoNotWait) {
  ResetStderrWriter({.PerLine = 1s, .InAll = 20s});
  StuckStderr stuck(Reader::Pipe);
  WriteStderrLine(QStringLiteral("timed out"));
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(400ms);
    received = stuck.Resume();
  });
  WriteStderrLine(QStringLiteral("tried once"));
  reader.join();
  WriteStderrLine(QStringLiteral("taken"));
  received += Drain(stuck.ReadEnd);
  EXPECT_EQ(received, stuck.Prefill + "taken\n");
}

// A line that stderr took only in part is ended by the next line that goes
// out, also when lines were dropped between them: no two lines run into one.
TEST_F(StderrWriterTest, ALineCutOffIsEndedByTheNextOneThatGoesOut) {
  StuckStderr stuck(Reader::Pipe);
  stuck.Resume();
  ASSERT_EQ(fcntl(stuck.WriteEnd, F_SETPIPE_SZ, 4096), 4096);
  WriteStderrLine(QString(10000, QLatin1Char('x')));
  WriteStderrLine(QStringLiteral("dropped"));
  std::string received = Drain(stuck.ReadEnd);
  WriteStderrLine(QStringLiteral("next"));
  received += Drain(stuck.ReadEnd);
  EXPECT_EQ(received, std::string(4096, 'x') + "\nnext\n");
}

// A reader that takes a little now and then, each time within a line's
// bound, still holds a burst of lines for no more than the bound in all
// (about a second): lines beyond it that find no room are dropped, and
// those that arrive are whole and in order.
TEST_F(StderrWriterTest, ASlowReaderHoldsABurstOnlyForTheBoundInAll) {
  StuckStderr stuck(Reader::Pipe);
  stuck.Resume();
  // One page: every line fills it alone, so each waits for the reader.
  ASSERT_GT(fcntl(stuck.WriteEnd, F_SETPIPE_SZ, 4096), 0);
  std::atomic<bool> stop{false};
  std::string received;
  std::thread reader([&] {
    while (!stop) {
      std::this_thread::sleep_for(60ms);
      received += Drain(stuck.ReadEnd);
    }
  });
  const QString filler(3990, QLatin1Char('x'));
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 80; ++i) WriteStderrLine(filler + QStringLiteral(" %1").arg(i, 3));
  const auto took = Clock::now() - start;
  stop = true;
  reader.join();
  received += Drain(stuck.ReadEnd);
  // 80 waits of 60 ms would be 4.8 s.
  EXPECT_LT(took, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  int last = -1;
  int count = 0;
  const std::string prefix = filler.toStdString() + ' ';
  for (std::size_t at = 0; at < received.size();) {
    const std::size_t end = received.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line cut off";
    const std::string line = received.substr(at, end - at);
    ASSERT_EQ(line.size(), prefix.size() + 3);
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const int number = std::stoi(line.substr(prefix.size()));
    EXPECT_GT(number, last);
    last = number;
    ++count;
    at = end + 1;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
