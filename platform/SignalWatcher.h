#pragma once
// The signals that end a program from outside (SIGINT, SIGTERM, SIGHUP),
// turned into a call on the thread that owns the watcher, through its event
// loop, so also inside a running handler's ProcessMessages.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TSignalWatcher : public QObject {
  Q_OBJECT

 public:
  // One watcher at a time. From here on the signals no longer end the
  // process; they run onSignal with their numbers, in the order they came.
  // Signals that come while the pipe behind it is full (many before the
  // event loop gets to read) are dropped: the caller needs only one, since
  // every one of them closes the window. A signal that was ignored stays
  // ignored. Throws Exception when the watch cannot be set up.
  explicit TSignalWatcher(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  // Gives the signals back their earlier handling; a handler still running
  // on another thread finishes before the pipe is closed.
  ~TSignalWatcher() override;
  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;

 private:
  void Drain();

  std::function<void(int signal)> OnSignal;
  QSocketNotifier* Notifier = nullptr;
};
