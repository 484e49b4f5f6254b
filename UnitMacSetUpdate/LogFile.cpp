// The log file and shutdown.
#include "Application.h"
#include "UnitMacSetUpdate.h"

void TFormMacSet::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
  // Relative on purpose: the log lands in the working directory of the close.
  ui.ListBox2->Items().SaveToFile(QStringLiteral("output.txt"));
}

void TFormMacSet::Timer2Timer(QObject* /*Sender*/) {
  const int32_t old = TimeoutSeconds;
  if (old == -1) return;
  // Counting on after a close that failed, a value that fired at 1 fires
  // once more at 0 and is then off. Below -1 it would never come to -1 and
  // retry the failing close every second: such a value fires once.
  TimeoutSeconds = old < -1 ? -1 : old - 1;
  if (old > 1) return;
  ui.ListBox2->Items().Add(QStringLiteral("timeout"));
  Close();
}
