#include "SignalWatcher.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Exception.h"

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// The self-pipe: the handler writes the signal's number, the notifier reads.
// The handler may run on any thread, also while the watcher is destroyed: it
// reads the write end once, and -1 means the watcher is going. Handlers
// still inside are counted, so that the write end is closed only after the
// last one, and never a descriptor that the process has reused since.
int pipeRead = -1;
std::atomic<int> pipeWrite{-1};
std::atomic<int> handlersInside{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");
std::array<struct sigaction, kSignals.size()> previous{};

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

void WriteSignalNumber(int signal) {
  // Only async-signal-safe calls here; errno is the interrupted code's.
  const int saved = errno;
  handlersInside.fetch_add(1);
  const int fd = pipeWrite.load();
  if (fd >= 0) {
    // Non-blocking: with the pipe full the byte is dropped.
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
  }
  handlersInside.fetch_sub(1);
  errno = saved;
}

}  // namespace

TSignalWatcher::TSignalWatcher(std::function<void(int signal)> onSignal, QObject* parent)
    : QObject(parent), OnSignal(std::move(onSignal)) {
  assert(pipeRead < 0);
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    throw Exception(QStringLiteral("Cannot watch for signals: %1").arg(strerror(errno)));
  }
  pipeRead = fds[0];
  pipeWrite = fds[1];
  Notifier = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, [this] { Drain(); });

  struct sigaction action {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  // So that a signal fails no read or write of the toolkit's halfway.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    // Whoever started the program asked for it to be ignored (nohup, a
    // script's background job): it stays so.
    if (previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

TSignalWatcher::~TSignalWatcher() {
  // First no new handler, then none that still writes, then the pipe goes.
  if (!Ignoring) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  }
  const int fd = pipeWrite.exchange(-1);
  // A handler that read the descriptor before is one non-blocking write
  // from leaving.
  while (handlersInside.load() != 0) sched_yield();
  delete Notifier;
  close(pipeRead);
  close(fd);
  pipeRead = -1;
}

void TSignalWatcher::IgnoreFromNow() {
  if (Ignoring) return;
  Ignoring = true;
  // One call per signal takes the watcher's handler out and puts SIG_IGN in
  // its place, with no moment of the default handling between. Blocking
  // would not do: it holds for the calling thread only.
  for (const int signal : kSignals) Ignore(signal);
}

void TSignalWatcher::Drain() {
  std::array<unsigned char, 16> numbers{};
  for (;;) {
    const ssize_t count = read(pipeRead, numbers.data(), numbers.size());
    if (count <= 0) return;
    for (ssize_t i = 0; i < count && !Ignoring; ++i) {
      OnSignal(numbers[static_cast<std::size_t>(i)]);
    }
  }
}

void GuardStandardDescriptors() {
  Ignore(SIGPIPE);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free number, so fd itself; should a lower one be free
    // after all, it is moved. Without /dev/null there is nothing to do.
    if (opened < 0 || opened == fd) continue;
    dup2(opened, fd);
    close(opened);
  }
}
