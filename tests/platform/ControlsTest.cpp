// The controls: change events only on a real change, ranges kept, lines
// kept while hidden, each class found by its own, and the window's paints.
#include <QElapsedTimer>
#include <QEvent>

#include "Controls.h"
#include "PlatformFixture.h"
#include "Udp.h"

namespace {

TEST_F(PlatformTest, EditFiresOnlyOnARealChangeAndBeforeTheWriteReturns) {
  TEdit edit;
  QStringList seen;
  edit.OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &edit);
    seen.append(edit.Text());
  };
  edit.SetText("ab");
  EXPECT_EQ(seen, QStringList{"ab"});
  edit.SetText("ab");
  EXPECT_EQ(seen, QStringList{"ab"});
  edit.SetText("");
  EXPECT_EQ(seen, (QStringList{"ab", ""}));
}

TEST_F(PlatformTest, EditHoldsATextOfAnyLength) {
  TEdit edit;
  const QString longText(100'000, QLatin1Char('7'));
  edit.SetText(longText);
  EXPECT_EQ(edit.Text().size(), longText.size());
  // A user's paste too.
  edit.clear();
  edit.insert(longText + QStringLiteral("8"));
  EXPECT_EQ(edit.Text().size(), longText.size() + 1);
}

TEST_F(PlatformTest, ComboBoxAddingChoosesNothingAndTheUsersChoiceFires) {
  TComboBox box;
  int changes = 0;
  box.OnChange = [&](QObject*) { ++changes; };
  box.Items().Add("one");
  box.Items().Add("two");
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(box.Items().Lines(), (QStringList{"one", "two"}));
  EXPECT_EQ(changes, 0);
  box.setCurrentIndex(1);
  emit box.activated(1);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  box.Items().Add("three");
  EXPECT_EQ(box.ItemIndex(), 1);
}

TEST_F(PlatformTest, ProgressBarKeepsItsPositionInRange) {
  TProgressBar bar;
  bar.SetMax(2891);
  bar.SetPosition(2891);
  EXPECT_EQ(bar.Position(), 2891);
  bar.SetMax(236);
  EXPECT_EQ(bar.Position(), 236);
  bar.SetPosition(500);
  EXPECT_EQ(bar.Position(), 236);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
}

TEST_F(PlatformTest, MemoKeepsLinesWhileHidden) {
  TMemo memo;
  memo.hide();
  memo.Lines().Add("BLF ac 1 blv 2 pn 0 lpn 457");
  memo.Lines().Add("ACK ac 1 blv 2 pn 0 lpn 457");
  EXPECT_EQ(memo.Lines().Count(), 2);
  memo.show();
  EXPECT_EQ(memo.toPlainText(), "BLF ac 1 blv 2 pn 0 lpn 457\nACK ac 1 blv 2 pn 0 lpn 457");
  memo.Clear();
  EXPECT_EQ(memo.Lines().Count(), 0);
  EXPECT_EQ(memo.toPlainText(), "");
}

// findChildren tells a control apart from its Qt widget and from the other
// controls on the same widget: the window finds its labels by class, and
// TLabel and TImage are both QLabels.
template <class Control, class QtBase>
void ExpectFoundByItsClass(const char* name) {
  QWidget parent;
  new QtBase(&parent);
  auto* control = new Control(&parent);
  EXPECT_EQ(parent.findChildren<Control*>(), QList<Control*>{control}) << name;
}

TEST_F(PlatformTest, EachControlClassIsFoundByItsClass) {
  ExpectFoundByItsClass<TLabel, QLabel>("TLabel");
  ExpectFoundByItsClass<TImage, QLabel>("TImage");
  ExpectFoundByItsClass<TEdit, QLineEdit>("TEdit");
  ExpectFoundByItsClass<TButton, QPushButton>("TButton");
  ExpectFoundByItsClass<TCheckBox, QCheckBox>("TCheckBox");
  ExpectFoundByItsClass<TListBox, QListWidget>("TListBox");
  ExpectFoundByItsClass<TComboBox, QComboBox>("TComboBox");
  ExpectFoundByItsClass<TMemo, QPlainTextEdit>("TMemo");
  ExpectFoundByItsClass<TPanel, QFrame>("TPanel");
  ExpectFoundByItsClass<TProgressBar, QProgressBar>("TProgressBar");
  ExpectFoundByItsClass<TTrackBar, QSlider>("TTrackBar");
  ExpectFoundByItsClass<TTimer, QObject>("TTimer");
  ExpectFoundByItsClass<TOpenDialog, QObject>("TOpenDialog");
  ExpectFoundByItsClass<TForm, QWidget>("TForm");
  ExpectFoundByItsClass<TIdUDPClient, QObject>("TIdUDPClient");
  ExpectFoundByItsClass<TIdUDPServer, QObject>("TIdUDPServer");

  QWidget parent;
  auto* label = new TLabel(&parent);
  auto* image = new TImage(&parent);
  EXPECT_EQ(parent.findChildren<TLabel*>(), QList<TLabel*>{label});
  EXPECT_EQ(parent.findChildren<TImage*>(), QList<TImage*>{image});
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(PlatformTest, TheWindowPaintsEveryChangeAtMostOnceAFrame) {
  TForm form;
  auto* label = new TLabel(&form);
  label->resize(200, 20);
  form.resize(300, 100);
  form.show();
  PaintCounter counter;
  const auto settle = [this](int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      App.ProcessMessages();
      Sleep(1);
    }
  };
  settle(100);
  label->installEventFilter(&counter);

  // A burst of changes shares paints: at most one a frame...
  QElapsedTimer burst;
  burst.start();
  for (int i = 0; i < 200; ++i) {
    label->SetCaption(QStringLiteral("ACK %1").arg(i));
    App.ProcessMessages();
  }
  const qint64 burstMs = burst.elapsed();
  // Until the paint still owed has come; a loaded machine may take a while.
  const auto paintedBeyond = [&](int paints) {
    QElapsedTimer timer;
    timer.start();
    while (counter.Paints <= paints && timer.elapsed() < 10000) {
      App.ProcessMessages();
      Sleep(1);
    }
    return counter.Paints > paints;
  };
  paintedBeyond(0);
  settle(100);
  EXPECT_GE(counter.Paints, 1);
  EXPECT_LE(counter.Paints, burstMs / 16 + 2) << "burst of " << burstMs << " ms";
  EXPECT_LT(counter.Paints, 100);
  // ...and a change after a pause is painted too: no request is lost.
  const int before = counter.Paints;
  label->SetCaption("last");
  EXPECT_TRUE(paintedBeyond(before));
}

}  // namespace
