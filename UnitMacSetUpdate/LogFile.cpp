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
  TimeoutSeconds = old - 1;
  if (old > 1) return;
  // A countdown fires once: should the close fail, it must not retry (and
  // raise the same error) every second.
  TimeoutSeconds = -1;
  ui.ListBox2->Items().Add(QStringLiteral("timeout"));
  Close();
}
