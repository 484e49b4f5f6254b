// The window paints during an update, but never between the acknowledgement
// of a record and the next send: a paint there would hold up the update by
// what it costs, which can be more than the whole exchange of a record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <chrono>

#include "TransferFixture.h"

namespace {

// Counts the paints of a control that changes with every acknowledgement,
// telling apart those that come after the acknowledgement of the record in
// flight (the debug log's last line is then its "ACK" line, and its "BLF"
// line once the next record is about to go out).
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget& control, const TStrings& trace) : Control(control), Trace(trace) {
    Control.installEventFilter(this);
  }
  ~PaintWatch() override { Control.removeEventFilter(this); }

  int Paints = 0;
  int AfterAck = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    ++Paints;
    if (Trace.Count() > 0 && Trace.Strings(Trace.Count() - 1).startsWith("ACK ")) ++AfterAck;
    return false;
  }

 private:
  QWidget& Control;
  const TStrings& Trace;
};

TEST_F(TransferFixture, TheWindowPaintsDuringAnUpdateButNotBetweenAnAckAndTheNextSend) {
  simdevice::Behaviour late;
  // As a device writing flash: the window has time to paint after each send.
  late.replyDelay = std::chrono::milliseconds(1);
  StartDevice(late);
  Form->show();
  PaintWatch watch(*Form->ui.Label10, Form->ui.Memo1->Lines());

  Form->ButtonSendArmApplikationClick(nullptr);

  ASSERT_EQ(Log().last(), "update finished");
  // 458 records of more than a millisecond each, at most one paint a frame.
  EXPECT_GT(watch.Paints, 3);
  EXPECT_EQ(watch.AfterAck, 0) << "of " << watch.Paints << " paints";

  // Nothing stays held once the walk is over: the verdict reaches the
  // screen.
  PaintWatch list(*Form->ui.ListBox2->viewport(), Form->ui.Memo1->Lines());
  QElapsedTimer timer;
  timer.start();
  while (list.Paints == 0 && timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_GT(list.Paints, 0);
}

}  // namespace
