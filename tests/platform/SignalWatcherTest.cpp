// The signals that end a program, turned into calls through the event
// loop, and the start's guard of the standard descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "Exception.h"
#include "PlatformFixture.h"
#include "SignalWatcher.h"

namespace {

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// The test's own handlers, one function for each signal, so that the one
// that comes back shows whose it is. None should ever run.
volatile std::sig_atomic_t ownHandlerRan = 0;
template <int Signal>
void OwnHandler(int) {
  ownHandlerRan = Signal;
}

struct sigaction HandlingOf(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

// The test process's handling, given back however the test ends.
struct TRestoreHandling {
  TRestoreHandling() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      Original[i] = HandlingOf(kEndingSignals[i]);
  }
  ~TRestoreHandling() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &Original[i], nullptr);
  }
  TRestoreHandling(const TRestoreHandling&) = delete;
  TRestoreHandling& operator=(const TRestoreHandling&) = delete;
  std::array<struct sigaction, kEndingSignals.size()> Original{};
};

// The signals that would end the program reach the watcher's handler
// instead, on this thread through the event loop and not inside the signal;
// one that was ignored (as nohup does) stays ignored; the handling from
// before, exactly that one, comes back with the watcher gone.
TEST_F(PlatformTest, SignalsThatEndTheProgramReachTheWatcher) {
  const TRestoreHandling restore;
  constexpr std::array<void (*)(int), kEndingSignals.size()> ownHandlers{
      OwnHandler<SIGINT>, OwnHandler<SIGTERM>, OwnHandler<SIGHUP>};
  std::array<struct sigaction, kEndingSignals.size()> own{};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = ownHandlers[i];
    sigemptyset(&action.sa_mask);
    // A flag that neither the default handling nor the watcher's has.
    action.sa_flags = SA_NODEFER;
    ASSERT_EQ(sigaction(kEndingSignals[i], &action, nullptr), 0);
    // As the system reports them back (it may add flags of its own).
    own[i] = HandlingOf(kEndingSignals[i]);
  }
  const auto expectOwnHandling = [&](std::size_t i) {
    const struct sigaction after = HandlingOf(kEndingSignals[i]);
    EXPECT_EQ(after.sa_handler, own[i].sa_handler) << kEndingSignals[i];
    EXPECT_EQ(after.sa_flags, own[i].sa_flags) << kEndingSignals[i];
  };
  const auto receive = [this](const std::vector<int>& raised, const auto& whileWatching) {
    std::vector<int> seen;
    const TSignalWatcher watcher([&seen](int signal) { seen.push_back(signal); });
    whileWatching();
    for (int signal : raised) raise(signal);
    EXPECT_TRUE(seen.empty());
    QElapsedTimer timer;
    timer.start();
    // A little longer than it takes, so that a signal seen twice shows.
    while (timer.elapsed() < (seen.size() < raised.size() ? 3000 : 100)) {
      App.ProcessMessages();
      Sleep(1);
    }
    return seen;
  };

  EXPECT_EQ(receive({SIGINT, SIGTERM, SIGHUP}, [] {}), (std::vector<int>{SIGINT, SIGTERM, SIGHUP}));
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) expectOwnHandling(i);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
  const auto expectHangUpIgnored = [] { EXPECT_EQ(HandlingOf(SIGHUP).sa_handler, SIG_IGN); };
  EXPECT_EQ(receive({SIGHUP, SIGTERM}, expectHangUpIgnored), std::vector<int>{SIGTERM});
  expectHangUpIgnored();
  expectOwnHandling(0);
  expectOwnHandling(1);
  EXPECT_EQ(ownHandlerRan, 0);
}

// Once the end has begun, the signals change nothing: one already in the
// pipe is not handed on, later ones are ignored, and they stay ignored once
// the watcher is gone instead of getting the earlier handling back.
TEST_F(PlatformTest, AfterIgnoreFromNowTheSignalsChangeNothing) {
  const TRestoreHandling restore;
  constexpr std::array<void (*)(int), kEndingSignals.size()> ownHandlers{
      OwnHandler<SIGINT>, OwnHandler<SIGTERM>, OwnHandler<SIGHUP>};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = ownHandlers[i];
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(kEndingSignals[i], &action, nullptr), 0);
  }
  std::vector<int> seen;
  {
    TSignalWatcher watcher([&seen](int signal) { seen.push_back(signal); });
    // The handler has run when raise returns: the byte waits in the pipe.
    raise(SIGINT);
    watcher.IgnoreFromNow();
    for (int signal : kEndingSignals) {
      EXPECT_EQ(HandlingOf(signal).sa_handler, SIG_IGN) << signal;
      raise(signal);
    }
    // The pipe is readable already; these calls read whatever it holds.
    for (int i = 0; i < 10; ++i) App.ProcessMessages();
  }
  for (int signal : kEndingSignals) {
    EXPECT_EQ(HandlingOf(signal).sa_handler, SIG_IGN) << signal;
    raise(signal);
  }
  EXPECT_TRUE(seen.empty()) << seen.size();
  EXPECT_EQ(ownHandlerRan, 0);
}

// The start's guard of the standard descriptors, for each way of finding
// them closed: a closed one is /dev/null afterwards, readable for 0 and
// writable for 1 and 2, an open one is left as it was, no descriptor is left
// over, and a write to a pipe whose reader is gone fails with EPIPE instead
// of ending the process.
TEST(StandardDescriptors, ClosedOnesGetDevNullAndABrokenPipeOnlyFails) {
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string name = "closed:";
    for (int fd : closed) name += " " + std::to_string(fd);
    SCOPED_TRACE(name);
    struct Seen {
      bool open = false;
      struct stat st {};
      int accessMode = -1;
    };
    Seen before[3]{};
    Seen after[3]{};
    int saved[3]{};
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd <= 2; ++fd) {
      saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ASSERT_GE(saved[fd], 0);
      ASSERT_EQ(fstat(fd, &before[fd].st), 0);
    }
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 3);
    close(probe);
    struct sigaction oldPipe {};
    struct sigaction defaultPipe {};
    defaultPipe.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultPipe, &oldPipe);

    for (int fd : closed) close(fd);
    GuardStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      after[fd].open = fcntl(fd, F_GETFD) != -1;
      fstat(fd, &after[fd].st);
      after[fd].accessMode = fcntl(fd, F_GETFL) & O_ACCMODE;
    }
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(next);
    const void* pipeHandling = reinterpret_cast<void*>(HandlingOf(SIGPIPE).sa_handler);
    std::array<int, 2> broken{};
    ASSERT_EQ(pipe2(broken.data(), O_CLOEXEC), 0);
    close(broken[0]);
    const ssize_t written = write(broken[1], "x", 1);
    const int writeError = errno;
    close(broken[1]);

    for (int fd = 0; fd <= 2; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);

    for (int fd = 0; fd <= 2; ++fd) {
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      ASSERT_TRUE(after[fd].open) << fd;
      if (wasClosed) {
        EXPECT_TRUE(S_ISCHR(after[fd].st.st_mode)) << fd;
        EXPECT_EQ(after[fd].st.st_rdev, devNull.st_rdev) << fd;
        EXPECT_EQ(after[fd].accessMode, fd == 0 ? O_RDONLY : O_WRONLY) << fd;
      } else {
        EXPECT_EQ(after[fd].st.st_dev, before[fd].st.st_dev) << fd;
        EXPECT_EQ(after[fd].st.st_ino, before[fd].st.st_ino) << fd;
      }
    }
    EXPECT_EQ(next, probe);
    EXPECT_EQ(pipeHandling, reinterpret_cast<void*>(SIG_IGN));
    EXPECT_EQ(written, -1);
    EXPECT_EQ(writeError, EPIPE);
  }
}

}  // namespace
