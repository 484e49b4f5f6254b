#pragma once
// The application object: message processing, the terminated flag and the
// standard exception display. Everything runs on the thread that owns the
// QApplication and takes no lock, but the stderr writer: the toolkit's
// messages may come from its own threads.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

class QMessageBox;
class QWidget;
class TIdUDPServer;

class TApplication : public QObject {
 public:
  // Requires a QApplication. There is one TApplication at a time; it is
  // reachable through Application().
  TApplication();
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Handles all pending events now, running their handlers; a datagram
  // waiting at a UDP server is one of them (see
  // TIdUDPServer::DeliverUnannounced).
  void ProcessMessages();
  // True from the moment the quit request queued by Terminate() is taken,
  // by Run(), by a ProcessMessages() inside a running handler or by the
  // event loop of a modal dialog. Taking it closes every open modal dialog
  // as cancelled, so that the handlers beneath them return.
  bool Terminated() const { return TerminatedFlag; }
  // Queues the quit request; it takes effect when it is processed.
  void Terminate();
  // True from the first Terminate() on: the program is on its way out.
  bool QuitRequested() const { return QuitRequestedFlag; }

  // Shows mainForm, runs onShow (guarded), then handles events until
  // Terminated().
  void Run(QWidget* mainForm, const std::function<void()>& onShow);

  // The standard display. Writes the error line to stderr (see
  // WriteErrorLine), then shows a modal message box and
  // returns at once: the handler that raised ends, and timers and signals go
  // on while the box waits for its answer.
  void ShowException(const QString& message);
  // Handles events until every box of ShowException has been answered, or
  // the application ends: for an error that comes before Run().
  void WaitForExceptionBoxes();
  // Shows the exception in flight (call inside a catch block).
  void HandleException(const std::exception_ptr& error);
  // The message that HandleException shows for error.
  static QString MessageOf(const std::exception_ptr& error);

  // Runs an event handler; an exception that escapes it is shown and the
  // program goes on.
  template <class Handler>
  void Guard(Handler&& handler) noexcept {
    try {
      std::forward<Handler>(handler)();
    } catch (...) {
      HandleException(std::current_exception());
    }
  }

  // Replaces the display, so that tests see the messages and nothing blocks.
  using ExceptionDisplay = std::function<void(const QString& message)>;
  void SetExceptionDisplay(ExceptionDisplay display) { Display = std::move(display); }

  // UDP servers register so that ProcessMessages can deliver their datagrams.
  void RegisterServer(TIdUDPServer* server);
  void UnregisterServer(TIdUDPServer* server);

  QString Title = QStringLiteral("ZQ Update Tool for Media Converter");

 protected:
  bool event(QEvent* e) override;

 private:
  void DeliverDatagrams();

  bool TerminatedFlag = false;
  bool QuitRequestedFlag = false;
  ExceptionDisplay Display;
  std::vector<TIdUDPServer*> Servers;
  std::vector<QPointer<QMessageBox>> Boxes;
};

// The current application object; only valid while one exists.
TApplication& Application();

// Writes line and a line end to stderr, from any thread, in the order of
// the calls, and never holds the caller for long: stderr may be a pipe that
// nobody reads or a terminal stopped by Ctrl+S. A line waits at most
// PerLine for stderr to take it, and all lines together at most InAll (a
// store that refills at a tenth of the time that passes); what stderr has
// not taken by then is dropped. Once a line has been dropped for want of
// room, the lines after it get one try that does not wait, until one goes
// through. A line cut off partway is ended by the next one that goes
// out. A write that fails (a pipe or FIFO whose reader is gone) loses the
// line and changes nothing else. Descriptor 2 itself is never made
// non-blocking: its file description is shared with whoever started us.
void WriteStderrLine(const QString& line);
// The tool's error line on stderr: "zq-update-tool: " and message.
void WriteErrorLine(const QString& message);

struct StderrWaitLimits {
  std::chrono::milliseconds PerLine{100};
  std::chrono::milliseconds InAll{1000};
};
// For tests: other limits, and a writer that has neither waited nor
// dropped yet.
void ResetStderrWriter(const StderrWaitLimits& limits = {});

// A handler for qInstallMessageHandler: the toolkit's messages, formatted
// as its own handler formats them (QT_MESSAGE_PATTERN), go the way of
// WriteStderrLine.
void WriteToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Suspends the calling thread.
void Sleep(unsigned milliseconds);
