#include "SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Exception.h"

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// The self-pipe: the handler writes the signal's number, the notifier reads.
int pipeRead = -1;
int pipeWrite = -1;
std::array<struct sigaction, kSignals.size()> previous{};

void WriteSignalNumber(int signal) {
  // A write is all that is safe here; errno is the interrupted code's.
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(pipeWrite, &number, 1);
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
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  delete Notifier;
  close(pipeRead);
  close(pipeWrite);
  pipeRead = -1;
  pipeWrite = -1;
}

void TSignalWatcher::Drain() {
  std::array<unsigned char, 16> numbers{};
  for (;;) {
    const ssize_t count = read(pipeRead, numbers.data(), numbers.size());
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) OnSignal(numbers[static_cast<std::size_t>(i)]);
  }
}
