// Entry point: one window, its message loop, and exit code 0 in every case
// but one: with no display for the window, the tool never ran, exit code 1.
#include <QApplication>
#include <atomic>
#include <cstdlib>

#include "Application.h"
#include "EntryPoint.h"
#include "SignalWatcher.h"

namespace {
// Until the toolkit has its display. Messages may come from its threads.
std::atomic<bool> toolkitStarting{true};

void ToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && toolkitStarting.load()) {
    // The toolkit found no platform to show the window on and would abort,
    // telling the user to reinstall; its warnings before name the cause.
    WriteErrorLine(NoDisplayMessage());
    std::_Exit(EXIT_FAILURE);
  }
  WriteToolkitMessage(type, context, message);
}
}  // namespace

int main(int argc, char* argv[]) {
  // Before the toolkit opens its display connection or writes a warning.
  GuardStandardDescriptors();
  // A stderr that takes nothing must not hold the toolkit's warnings, and
  // so the window, either.
  qInstallMessageHandler(ToolkitMessage);
  // The toolkit sees the program name alone: every word belongs to the
  // switch table, so a word such as -style or -platform must neither vanish
  // nor choose anything. QT_QPA_PLATFORM and the toolkit's other variables
  // still choose the platform.
  static char fallbackName[] = "zq-update-tool";
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
  QApplication qtApplication(toolkitArgc, toolkitArgv);
  toolkitStarting = false;
  TApplication application;
  return RunTool(application, CommandLineWords(argc, argv));
}
