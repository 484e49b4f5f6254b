#pragma once
// The signals that end a program from outside (SIGINT, SIGTERM, SIGHUP),
// turned into a call on the thread that owns the watcher, through its event
// loop, so also inside a running handler's ProcessMessages. Also the guard
// of the standard descriptors at start.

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
  // Gives the signals back their earlier handling, unless IgnoreFromNow()
  // came first; a handler still running on another thread finishes before
  // the pipe is closed.
  ~TSignalWatcher() override;
  // For the program's end: from here on the signals are ignored, also once
  // the watcher is gone, and those not yet handed on are dropped. A burst
  // of signals then neither runs onSignal again nor kills the process by
  // the default handling that the destructor would give back.
  void IgnoreFromNow();
  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;

 private:
  void Drain();

  std::function<void(int signal)> OnSignal;
  QSocketNotifier* Notifier = nullptr;
  bool Ignoring = false;
};

// The first thing at start, before anything writes or opens a descriptor: a
// write to a pipe whose reader is gone only fails instead of ending the
// process by SIGPIPE, and each of descriptors 0, 1 and 2 that is closed is
// opened on /dev/null (0 for reading, 1 and 2 for writing), so that no file
// or connection opened later takes its number and gets what was meant for
// stdout or stderr.
void GuardStandardDescriptors();
