#pragma once
// A window on ports of its own in a temporary working directory, with the
// exception display captured instead of shown.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "Application.h"
#include "UnitMacSetUpdate.h"

// Key words for tests only; a real device's words come from the setting.
inline constexpr FixedKeyWords kTestKeyWords{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u};

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the window and runs its show handler with these words.
  TFormMacSet& Start(const QStringList& words = {});
  // Creates the window without showing it.
  TFormMacSet& Create(const QStringList& words = {});

  QStringList Log() const { return Form->ui.ListBox2->Items().Lines(); }

  // The address fields, and whether the MAC hint shows.
  struct Address {
    QString ip, mac2, mac3, mac4;
    bool hintShown = false;
    friend bool operator==(const Address&, const Address&) = default;
    friend void PrintTo(const Address& a, std::ostream* os) {
      *os << '"' << a.ip.toStdString() << "\" \"" << a.mac2.toStdString() << "\" \""
          << a.mac3.toStdString() << "\" \"" << a.mac4.toStdString() << "\""
          << (a.hintShown ? " hint" : "");
    }
  };
  Address AddressFields() const;
  // Chooses entry index of the bridge list, as the user does.
  void ChooseBridge(int index);
  QString Dir() const { return WorkDir.path(); }
  // Processes events until done() or the time runs out; true if done().
  bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 5000);

  std::unique_ptr<TApplication> App;
  std::unique_ptr<TFormMacSet> Form;
  QStringList Shown;  // messages of the exception display
  QTemporaryDir WorkDir;
  QString OldDir;
  FormSettings Settings;
};
