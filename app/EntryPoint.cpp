#include "EntryPoint.h"

#include <memory>

#include "Application.h"
#include "Exception.h"
#include "KeySetting.h"
#include "UnitMacSetUpdate.h"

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
    application.Run(form.get(), [&form] { form->FormShow(form.get()); });
  } catch (const Exception& e) {
    application.ShowException(e.Message);
  } catch (...) {
    application.ShowException(Exception(QString()).Message);
  }
  return 0;
}
