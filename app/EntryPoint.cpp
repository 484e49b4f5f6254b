#include "EntryPoint.h"

#include <memory>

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
}  // namespace

QStringList CommandLineWords(int argc, const char* const* argv) {
  QStringList words;
  for (int i = 1; i < argc; ++i) {
    const QString word = QString::fromLocal8Bit(argv[i]);
    if (!word.isEmpty()) words.append(word);
  }
  return words;
}

int RunTool(TApplication& application, const QStringList& words) {
  std::unique_ptr<TFormMacSet> form;
  try {
    FormSettings settings;
    const std::optional<FixedKeyWords> keyWords = FixedKeyWordsFromEnvironment();
    if (!keyWords) throw Exception(QString::fromUtf8(FixedKeyWordsErrorText()));
    settings.KeyWords = *keyWords;
    settings.CommandLineWords = words;
    form = std::make_unique<TFormMacSet>(settings);
    FormMacSet = form.get();
    // A signal that would end the program closes the window instead, as the
    // user does: a running transfer stops and the log is saved.
    const TSignalWatcher closeOnSignal(
        [&application, &form](int) { application.Guard([&form] { form->Close(); }); });
    application.Run(form.get(), [&form] { form->FormShow(form.get()); });
  } catch (const Exception& e) {
    ShowStartError(application, e.Message);
  } catch (...) {
    ShowStartError(application, Exception(QString()).Message);
  }
  return 0;
}
