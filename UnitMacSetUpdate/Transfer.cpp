// The record-by-record transfer of a firmware image.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <utility>

#include "Application.h"
#include "UnitMacSetUpdate.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Repeats allowed in the whole transfer, not per record.
constexpr int kRetryBudget = 8;
// The device restarts after a record with this ac instead of answering it.
constexpr uint8_t kFinalRecordAc = 3;
// Before each send, so that an acknowledgement counts only for the send after
// which it arrives.
constexpr AckValues kAckReset{255, 255, 0, 0};
constexpr microseconds kLongestSleep = milliseconds(25);
// ProgressBar2 shows once less than this share of the wait is left.
constexpr double kShowCountdownBelow = 0.8;

// Keeps the window's paints out of the stretch from an acknowledgement to
// the next send, where a paint delays the whole update by what it costs:
// a paint that falls due there waits for Release(), after the send, and is
// done in the message processing that follows, while the device works on
// the record. Gone with the walk, it hands on what it held.
class PaintHold : public QObject {
 public:
  explicit PaintHold(QWidget& window) : Window(window) { Window.installEventFilter(this); }
  ~PaintHold() override {
    Window.removeEventFilter(this);
    Release();
  }
  PaintHold(const PaintHold&) = delete;
  PaintHold& operator=(const PaintHold&) = delete;

  void Hold() { Holding = true; }
  void Release() {
    Holding = false;
    // The toolkit asks for no further paint until this one is handled.
    if (std::exchange(Held, false)) {
      QCoreApplication::postEvent(&Window, new QEvent(QEvent::UpdateRequest));
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Holding || watched != &Window || event->type() != QEvent::UpdateRequest) return false;
    Held = true;
    return true;
  }

 private:
  QWidget& Window;
  bool Holding = false;
  bool Held = false;
};

}  // namespace

int TFormMacSet::AckWaitMs(int timingBase, int recordNumber, bool updateTicked,
                           int bootloaderSeconds) {
  const int shortWait = static_cast<int>(timingBase * 1.05);
  const int longAddition = timingBase * 10;
  const double fractionAddition = timingBase * 1.8;
  // The integer terms are summed first; only the total is truncated.
  if (recordNumber == 0) {
    const int extra = updateTicked ? 1000 * bootloaderSeconds : 0;
    return static_cast<int>(fractionAddition + (longAddition + shortWait + extra));
  }
  if (recordNumber == 1) return static_cast<int>(fractionAddition + (longAddition + shortWait));
  if (recordNumber <= 4) return static_cast<int>(fractionAddition + shortWait);
  return shortWait;
}

void TFormMacSet::TransferImage(std::span<const uint8_t> image, int timingBase,
                                const QString& macText, const QString& ipText, bool& success) {
  // Only an answer shows that the device took the image: without one, an
  // image of final records alone, which the device never answers, or no
  // datagram gone out at all (no IP, an incomplete MAC) is no update.
  if (WalkImage(image, timingBase, macText, ipText, success) == 0) success = false;
}

int TFormMacSet::WalkImage(std::span<const uint8_t> image, int timingBase, const QString& macText,
                           const QString& ipText, bool& success) {
  int acknowledged = 0;
  switch (CheckImageStart(image)) {
    case ImageStart::Malformed:
    case ImageStart::Exhausted:
      success = false;
      return acknowledged;
    case ImageStart::Records:
      break;
  }

  int retries = 0;
  int recordNumber = 0;
  size_t position = image::kFirstRecord;
  QString ipInUse = ipText;
  TStrings& log = ui.ListBox2->Items();
  PaintHold paints(*this);

  for (;;) {
    if (!success) return acknowledged;

    ui.ProgressBar1->SetPosition(static_cast<int>(100.0 * static_cast<double>(position) /
                                                  static_cast<double>(image.size())));
    // A closing window is never a success, even when the image has just run
    // out: the quit may have come in a wait or in this processing.
    if (!Application().Terminated()) Application().ProcessMessages();
    if (Application().Terminated()) {
      success = false;
      return acknowledged;
    }

    ImageRecord record;
    switch (ReadImageRecord(image, position, record)) {
      case RecordOutcome::EndMark:
        return acknowledged;
      // Only the end mark says that the image is whole: records that run
      // out without it are a file cut short, wherever the cut fell.
      case RecordOutcome::Exhausted:
      case RecordOutcome::Malformed:
        success = false;
        return acknowledged;
      case RecordOutcome::Record:
        break;
    }
    PatchRecordMac(record.data, Utf16View(macText));
    const AckValues values = RecordAckValues(record.data);

    LastAck = kAckReset;
    AckSinceSend = false;
    if (recordNumber < 3 && ui.CheckBoxAllowIPChange->Checked()) {
      ipInUse = ui.EditIP->Text();
      ui.Label8->SetCaption(ipInUse);
    }
    ui.Memo1->Lines().Add(TraceLine(QLatin1StringView("BLF"), values));
    SendCommand(ipInUse, macText, kRecordCommand, record.data);
    paints.Release();

    const int waitMs = AckWaitMs(timingBase, recordNumber, ui.CheckBoxUpdate->Checked(),
                                 ui.TrackBarBLReady->Position());
    if (WaitForAck(record.data, waitMs)) {
      ++acknowledged;
      paints.Hold();
    } else if (values.ac != kFinalRecordAc) {
      // A record the device never took leaves it without the firmware: the
      // update has failed, whatever follows.
      if (retries == kRetryBudget) {
        success = false;
        return acknowledged;
      }
      ++retries;
      log.Add(QStringLiteral("retry %1 of %2").arg(retries).arg(kRetryBudget));
      continue;
    }
    position = record.next;
    ++recordNumber;
  }
}

bool TFormMacSet::WaitForAck(const RecordData& record, int waitMs) {
  TProgressBar& countdown = *ui.ProgressBar2;
  countdown.SetPosition(0);
  countdown.SetMax(waitMs);
  const AckValues expected = RecordAckValues(record);

  // Only time slept counts, measured, so that a sleep cut short by a
  // datagram costs the wait only what it really took.
  microseconds left = milliseconds(waitMs);
  for (;;) {
    countdown.SetPosition(static_cast<int>(std::chrono::ceil<milliseconds>(left).count()));
    if (countdown.Position() < kShowCountdownBelow * countdown.Max() && !countdown.Visible()) {
      countdown.SetVisible(true);
    }
    Application().ProcessMessages();
    // The reset value is a record's values like any other: only an
    // acknowledgement that came since the send counts.
    if (AckSinceSend && LastAck == expected) {
      countdown.SetVisible(false);
      return true;
    }

    const microseconds step = std::min(left, kLongestSleep);
    const steady_clock::time_point start = steady_clock::now();
    if (WakeOnDatagram) {
      IdUDPServer1->WaitForDatagram(static_cast<long>(step.count()));
    } else {
      Sleep(static_cast<unsigned>(std::chrono::ceil<milliseconds>(step).count()));
    }
    left -= std::chrono::duration_cast<microseconds>(steady_clock::now() - start);
    if (left.count() <= 0 || Application().Terminated()) break;
  }

  if (expected.ac != kFinalRecordAc) {
    ui.ListBox2->Items().Add(QStringLiteral("timeout (%1 %2 %3 %4)")
                                 .arg(expected.ac)
                                 .arg(expected.blv)
                                 .arg(expected.pn)
                                 .arg(expected.lpn));
  }
  if (!ConnectionEstablished) {
    ui.ListBox2->Items().Add(QStringLiteral("no connection possible in time"));
  }
  countdown.SetVisible(false);
  return false;
}
