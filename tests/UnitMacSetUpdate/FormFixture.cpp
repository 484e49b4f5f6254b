/*
 * Prepares each window test: SetUp moves into a fresh temporary directory, makes the application
 * with its exception display collecting messages into Shown, and fills Settings. Create builds the
 * window from those settings, and Start also runs its show handler under the application's guard.
 * TearDown destroys the window before the application, then restores the old directory.
 */
#include "FormFixture.h"

#include <QDir>
#include <QElapsedTimer>

void FormFixture::SetUp() {
  ASSERT_TRUE(WorkDir.isValid());
  OldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(WorkDir.path()));
  App = std::make_unique<TApplication>();
  App->SetExceptionDisplay([this](const QString& message) { Shown.append(message); });
  Settings.KeyWords = kTestKeyWords;
  Settings.ServerPort = 0;  // the system's choice, so tests can run side by side
  Settings.ClientPort = 9;  // tests that send set a real port
}

void FormFixture::TearDown() {
  Form.reset();
  App.reset();
  QDir::setCurrent(OldDir);
}

TFormMacSet& FormFixture::Create(const QStringList& words) {
  Settings.CommandLineWords = words;
  Form = std::make_unique<TFormMacSet>(Settings);
  return *Form;
}

TFormMacSet& FormFixture::Start(const QStringList& words) {
  Create(words);
  App->Guard([this] { Form->FormShow(Form.get()); });
  return *Form;
}

FormFixture::Address FormFixture::AddressFields() const {
  const auto& ui = Form->ui;
  return {ui.EditIP->Text(), ui.Edit2->Text(), ui.Edit3->Text(), ui.Edit4->Text(),
          ui.Label11->Visible()};
}

void FormFixture::ChooseBridge(int index) {
  Form->ui.ComboBox1->setCurrentIndex(index);
  emit Form->ui.ComboBox1->activated(index);  // as the user's choice does
}

bool FormFixture::ProcessUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // done() is checked before any processing, so a condition already met returns true at once,
  // whatever the timeout.
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    App->ProcessMessages();
    Sleep(1);
  }
  return true;
}
