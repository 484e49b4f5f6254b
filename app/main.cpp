// Entry point: one window, its message loop, and exit code 0 in every case.
#include <QApplication>

#include "Application.h"
#include "EntryPoint.h"
#include "SignalWatcher.h"

int main(int argc, char* argv[]) {
  // Before the toolkit opens its display connection or writes a warning.
  GuardStandardDescriptors();
  // The toolkit sees the program name alone: every word belongs to the
  // switch table, so a word such as -style or -platform must neither vanish
  // nor choose anything. QT_QPA_PLATFORM and the toolkit's other variables
  // still choose the platform.
  static char fallbackName[] = "zq-update-tool";
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
  QApplication qtApplication(toolkitArgc, toolkitArgv);
  TApplication application;
  return RunTool(application, CommandLineWords(argc, argv));
}
