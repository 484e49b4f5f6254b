#include "EntryPoint.h"

#include <memory>
#include <optional>

#include "Application.h"
#include "Exception.h"
#include "KeySetting.h"
#include "SignalWatcher.h"
#include "UnitMacSetUpdate.h"

namespace {
// No window is left to keep the program running: the box is answered first.
void ShowStartError(TApplication& application, const QString& message) {
  application.ShowException(message);
  application.WaitForExceptionBoxes();
}

// A signal means that nobody may be there to answer: the window closes as
// the user closes it, and should the log not be saved, the error and the
// log go to stderr instead of a box, and the program ends all the same.
// With no window (a start error's box open) the program simply ends.
void EndOnSignal(TApplication& application, TSignalWatcher& watcher, TFormMacSet* form) {
  watcher.IgnoreFromNow();
  if (application.QuitRequested()) return;
  if (form != nullptr) {
    try {
      form->Close();
    } catch (...) {
      WriteErrorLine(TApplication::MessageOf(std::current_exception()));
      for (const QString& line : form->ui.ListBox2->Items().Lines()) WriteStderrLine(line);
    }
  }
  application.Terminate();
}
}  // namespace

QStringList CommandLineWords(int argc, const char* const* argv) {
  QStringList words;
  for (int i = 1; i < argc; ++i) {
    const QString word = QString::fromLocal8Bit(argv[i]);
    if (!word.isEmpty()) words.append(word);
  }
  return words;
}

QString NoDisplayMessage() {
  const auto setting = [](const char* name) {
    return qEnvironmentVariableIsSet(name)
               ? QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), qEnvironmentVariable(name))
               : QStringLiteral("%1 unset").arg(QLatin1String(name));
  };
  return QStringLiteral(
             "No display could be opened for the window (%1, %2). Set DISPLAY to the display of "
             "a running X server, or QT_QPA_PLATFORM to another platform, such as wayland in a "
             "Wayland session, or offscreen to run with no window on screen.")
      .arg(setting("QT_QPA_PLATFORM"), setting("DISPLAY"));
}

int RunTool(TApplication& application, const QStringList& words, const RunToolOptions& options) {
  // Declared first, so destroyed last: the window goes while the signals are
  // still watched (or ignored), never with their default handling back.
  std::optional<TSignalWatcher> watcher;
  std::unique_ptr<TFormMacSet> form;
  try {
    // Before anything that can fail: a start error's box must take a
    // signal too.
    watcher.emplace(
        [&application, &watcher, &form](int) { EndOnSignal(application, *watcher, form.get()); });
    FormSettings settings;
    const std::optional<FixedKeyWords> keyWords = FixedKeyWordsFromEnvironment();
    if (!keyWords) throw Exception(QString::fromUtf8(FixedKeyWordsErrorText()));
    settings.KeyWords = *keyWords;
    settings.CommandLineWords = words;
    settings.ServerPort = options.ServerPort;
    settings.ClientPort = options.ClientPort;
    form = std::make_unique<TFormMacSet>(settings);
    FormMacSet = form.get();
    if (options.WindowBuilt) options.WindowBuilt();
    application.Run(form.get(), [&form] { form->FormShow(form.get()); });
    // The end has begun: a signal now would only disturb it.
    watcher->IgnoreFromNow();
  } catch (...) {
    // The error must find no window behind it: its timers would go on (the
    // time-out is armed before the window shows) and close it, log and all.
    form.reset();
    ShowStartError(application, TApplication::MessageOf(std::current_exception()));
    if (watcher) watcher->IgnoreFromNow();
  }
  return 0;
}
