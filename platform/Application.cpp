#include "Application.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "Exception.h"
#include "Udp.h"

namespace {
TApplication* current = nullptr;
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

TApplication::TApplication() {
  assert(current == nullptr);
  current = this;
}

TApplication::~TApplication() {
  for (const QPointer<QMessageBox>& box : Boxes) delete box;
  current = nullptr;
}

TApplication& Application() {
  assert(current != nullptr);
  return *current;
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DeliverDatagrams();
}

void TApplication::Terminate() {
  QuitRequestedFlag = true;
  QCoreApplication::postEvent(this, new QEvent(kQuitEvent));
}

bool TApplication::event(QEvent* e) {
  if (e->type() == kQuitEvent) {
    TerminatedFlag = true;
    // A modal dialog runs its own loop (the file dialog) or waits for an
    // answer (an error box); nobody may be there to give it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
        dialog->reject();
      }
    }
    return true;
  }
  return QObject::event(e);
}

void TApplication::Run(QWidget* mainForm, const std::function<void()>& onShow) {
  mainForm->show();
  Guard(onShow);
  // Our own loop rather than QApplication::exec(): the quit request may be
  // taken by a ProcessMessages() deep inside a handler, and the loop must
  // end once that handler has returned.
  while (!TerminatedFlag) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    DeliverDatagrams();
  }
}

void TApplication::ShowException(const QString& message) {
  // A start from a terminal or a script hears of it too, before the box.
  WriteErrorLine(message);
  if (Display) {
    Display(message);
    return;
  }
  // Not exec(): a handler held open by the box would get no further timer
  // tick while it waits, so the time-out could not fire again. (The end of
  // the program is no reason: a quit closes every open dialog, an exec()'d
  // one as well.)
  auto* box = new QMessageBox(QMessageBox::Critical, Title, message, QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  connect(box, &QDialog::finished, box, &QObject::deleteLater);
  std::erase_if(Boxes, [](const QPointer<QMessageBox>& kept) { return kept.isNull(); });
  Boxes.emplace_back(box);
  box->show();
}

void TApplication::WaitForExceptionBoxes() {
  const auto open = [this] {
    return std::any_of(Boxes.begin(), Boxes.end(), [](const QPointer<QMessageBox>& box) {
      return !box.isNull() && box->isVisible();
    });
  };
  while (!TerminatedFlag && open()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::HandleException(const std::exception_ptr& error) {
  ShowException(MessageOf(error));
}

QString TApplication::MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message;
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QString();
  }
}

void TApplication::RegisterServer(TIdUDPServer* server) { Servers.push_back(server); }

void TApplication::UnregisterServer(TIdUDPServer* server) {
  Servers.erase(std::remove(Servers.begin(), Servers.end(), server), Servers.end());
}

void TApplication::DeliverDatagrams() {
  // A read event may process messages and so reach here again; the copy
  // keeps the walk valid if a server goes away meanwhile.
  const std::vector<TIdUDPServer*> servers = Servers;
  for (TIdUDPServer* server : servers) {
    if (std::find(Servers.begin(), Servers.end(), server) != Servers.end()) {
      server->DeliverUnannounced();
    }
  }
}

namespace {
using Clock = std::chrono::steady_clock;

// What a write to stderr has to go through to never wait unbounded.
enum class StderrKind {
  Plain,           // a regular file, /dev/null: a write does not wait
  Socket,          // send() with MSG_DONTWAIT, the descriptor untouched
  OwnNonBlocking,  // a FIFO or terminal, reopened non-blocking as our own
  PollFirst,       // one that could not be reopened: poll, then small writes
};

class StderrWriter {
 public:
  void Reset(const StderrWaitLimits& limits) {
    const std::lock_guard lock(Mutex);
    Limits = limits;
    Store = limits.InAll;
    LastCall = Clock::now();
    Stalled = false;
    CutOff = false;
  }

  void Write(QByteArray bytes) {
    const std::lock_guard lock(Mutex);
    const Clock::time_point now = Clock::now();
    Store = std::min<Clock::duration>(Limits.InAll, Store + (now - LastCall) / 10);
    if (CutOff) bytes.prepend('\n');
    int fd = 2;
    int own = -1;
    StderrKind kind = StderrKind::Plain;
    struct stat st {};
    if (fstat(2, &st) != 0) return;
    if (S_ISSOCK(st.st_mode)) {
      kind = StderrKind::Socket;
    } else if (S_ISFIFO(st.st_mode) || isatty(2) == 1) {
      // A description of our own: O_NONBLOCK on descriptor 2's would reach
      // the shell or the terminal that shares it.
      own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (own >= 0) {
        fd = own;
        kind = StderrKind::OwnNonBlocking;
      } else if (errno == ENXIO) {
        return;  // a FIFO whose reader is gone
      } else {
        kind = StderrKind::PollFirst;
      }
    }
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::size_t written = 0;
    const bool complete = Send(fd, kind, bytes.constData(), size, written);
    if (own >= 0) close(own);
    LastCall = Clock::now();
    if (written > 0) {
      Stalled = false;
      CutOff = written < size;
    }
    if (!complete && TimedOut) Stalled = true;
  }

 private:
  // Writes what it can of data within the limits; true when all of it went.
  bool Send(int fd, StderrKind kind, const char* data, std::size_t size, std::size_t& written) {
    TimedOut = false;
    LookedPastDeadline = false;
    std::optional<Clock::time_point> deadline;
    while (written < size) {
      if (kind == StderrKind::PollFirst && !AwaitRoom(fd, deadline, written)) return false;
      const std::size_t piece = kind == StderrKind::PollFirst
                                    ? std::min<std::size_t>(size - written, PIPE_BUF)
                                    : size - written;
      const ssize_t count = kind == StderrKind::Socket
                                ? send(fd, data + written, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(fd, data + written, piece);
      if (count > 0) {
        written += static_cast<std::size_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      if (!AwaitRoom(fd, deadline, written)) return false;
    }
    return true;
  }

  // Waits for room on fd until the line's deadline, set at its first wait.
  bool AwaitRoom(int fd, std::optional<Clock::time_point>& deadline, std::size_t written) {
    if (!deadline) {
      // Nothing of the line gone after a line was dropped: stderr still
      // takes nothing, and waiting again would only add up.
      const Clock::duration allowed = Stalled && written == 0
                                          ? Clock::duration::zero()
                                          : std::min<Clock::duration>(Limits.PerLine, Store);
      deadline = Clock::now() + allowed;
    }
    for (;;) {
      const Clock::time_point before = Clock::now();
      if (before >= *deadline) break;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - before);
      pollfd room{fd, POLLOUT, 0};
      const int ready = poll(&room, 1, static_cast<int>(left.count()));
      Store = std::max<Clock::duration>(Clock::duration::zero(), Store - (Clock::now() - before));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
    // One look without waiting, once a line, so that a stderr that takes
    // again is seen at once also where only poll can tell.
    if (!LookedPastDeadline) {
      LookedPastDeadline = true;
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 0) > 0) return true;
    }
    TimedOut = true;
    return false;
  }

  std::mutex Mutex;
  StderrWaitLimits Limits;
  Clock::duration Store = Limits.InAll;
  Clock::time_point LastCall = Clock::now();
  bool Stalled = false;  // the last line found no room in time
  bool CutOff = false;   // the last line went out only in part
  bool TimedOut = false;
  bool LookedPastDeadline = false;
};

StderrWriter& TheStderrWriter() {
  // Never destroyed: the toolkit may still write while statics go.
  static auto* writer = new StderrWriter;
  return *writer;
}
}  // namespace

void WriteStderrLine(const QString& line) { TheStderrWriter().Write((line + u'\n').toLocal8Bit()); }

void ResetStderrWriter(const StderrWaitLimits& limits) { TheStderrWriter().Reset(limits); }

void WriteToolkitMessage(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  WriteStderrLine(qFormatLogMessage(type, context, message));
}

void WriteErrorLine(const QString& message) {
  WriteStderrLine(QStringLiteral("zq-update-tool: ") + message);
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
