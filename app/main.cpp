// Entry point: one window, its message loop, and exit code 0 in every case.
#include <QApplication>
#include <memory>

#include "Application.h"
#include "Exception.h"
#include "KeySetting.h"
#include "UnitMacSetUpdate.h"

namespace {
QStringList CommandLineWords() {
  QStringList words = QCoreApplication::arguments().mid(1);
  words.removeAll(QString());
  return words;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication qtApplication(argc, argv);
  TApplication application;
  std::unique_ptr<TFormMacSet> form;
  try {
    FormSettings settings;
    const std::optional<FixedKeyWords> keyWords = FixedKeyWordsFromEnvironment();
    if (!keyWords) throw Exception(QString::fromUtf8(FixedKeyWordsErrorText()));
    settings.KeyWords = *keyWords;
    settings.CommandLineWords = CommandLineWords();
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
