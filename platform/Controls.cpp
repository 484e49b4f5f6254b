#include "Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <limits>

#include "Application.h"
#include "Exception.h"
#include "SysUtils.h"

namespace {
void Fire(const TNotifyEvent& handler, QObject* sender) {
  if (handler) Application().Guard([&] { handler(sender); });
}
}  // namespace

TEdit::TEdit(QWidget* parent) : TControl(parent) {
  // No length limit: QLineEdit would cut a text at 32,767 characters.
  setMaxLength(std::numeric_limits<int>::max());
  connect(this, &QLineEdit::textChanged, this, [this] { Fire(OnChange, this); });
}

void TEdit::SetText(const QString& newText) {
  if (text() == newText) return;
  setText(newText);
}

TButton::TButton(QWidget* parent) : TControl(parent) {
  connect(this, &QPushButton::clicked, this, [this] { Fire(OnClick, this); });
}

QStringList TStrings::Lines() const {
  QStringList lines;
  for (int i = 0; i < Count(); ++i) lines.append(Strings(i));
  return lines;
}

void TStrings::SaveToFile(const QString& fileName) const {
  QByteArray bytes;
  for (int i = 0; i < Count(); ++i) {
    bytes += Strings(i).toLocal8Bit();
    bytes += "\r\n";
  }
  WriteFileWithoutWaiting(fileName, bytes);
}

TListBox::TListBox(QWidget* parent) : TControl(parent), ItemList(*this) {}

void TListBox::ListItems::Add(const QString& line) {
  // Judged on the layout that the user sees; within a burst not yet laid
  // out, that is the one before its first line.
  if (List.ShowsLastLine()) List.FollowPending = true;
  List.addItem(line);
}

bool TListBox::ShowsLastLine() const {
  const QScrollBar* bar = verticalScrollBar();
  return bar->value() == bar->maximum();
}

void TListBox::updateGeometries() {
  // Taken first: a horizontal scroll bar that the new lines bring shrinks the
  // view and comes back here, nested, before the ranges are final.
  const bool follow = FollowPending;
  QListWidget::updateGeometries();
  if (!follow) return;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  FollowPending = false;
}

QString TListBox::ListItems::Strings(int index) const { return List.item(index)->text(); }

TComboBox::TComboBox(QWidget* parent) : TControl(parent), ItemList(*this) {
  setEditable(false);
  connect(this, &QComboBox::activated, this, [this] { Fire(OnChange, this); });
}

void TComboBox::ComboItems::Add(const QString& line) {
  const int chosen = Box.currentIndex();
  Box.addItem(line);
  // QComboBox chooses the first entry added to an empty list; here adding
  // chooses nothing.
  if (chosen != Box.currentIndex()) Box.setCurrentIndex(chosen);
}

TMemo::TMemo(QWidget* parent) : TControl(parent), LineList(*this) {}

void TMemo::Clear() {
  Text.clear();
  clear();
  InSync = true;
}

void TMemo::MemoLines::Add(const QString& line) {
  Memo.Text.append(line);
  if (Memo.isVisible()) {
    Memo.appendPlainText(line);
  } else {
    Memo.InSync = false;
  }
}

void TMemo::showEvent(QShowEvent* event) {
  if (!InSync) {
    setPlainText(Text.join(QLatin1Char('\n')));
    InSync = true;
  }
  QPlainTextEdit::showEvent(event);
}

TPanel::TPanel(QWidget* parent) : TControl(parent) {
  setAutoFillBackground(true);
  SetColor(clBtnFace);
}

void TPanel::SetColor(TColor color) {
  CurrentColor = color;
  QColor shown;
  switch (color) {
    case clRed:
      shown = QColor(255, 0, 0);
      break;
    case clAqua:
      shown = QColor(0, 255, 255);
      break;
    case clBtnFace:
      shown = QApplication::palette().color(QPalette::Button);
      break;
  }
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, shown);
  setPalette(palette);
  update();
}

void TProgressBar::SetPosition(int position) {
  const int kept = std::clamp(position, minimum(), maximum());
  if (kept == value()) return;
  // QProgressBar repaints at once on a visible change; a deferred update
  // serves as well and lets the many changes of a fast transfer share paints.
  setUpdatesEnabled(false);
  setValue(kept);
  setUpdatesEnabled(true);
}

void TProgressBar::SetMax(int max) {
  // QProgressBar resets an out-of-range value to "none"; keep it in range.
  const int old = value();
  setMaximum(max);
  setValue(std::clamp(old, minimum(), maximum()));
}

TTrackBar::TTrackBar(QWidget* parent) : TControl(parent) {
  connect(this, &QSlider::valueChanged, this, [this] { Fire(OnChange, this); });
}

TTimer::TTimer(QObject* parent) : QObject(parent), Timer(new QTimer(this)) {
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, [this] { Fire(OnTimer, this); });
}

void TTimer::SetInterval(int milliseconds) { Timer->setInterval(milliseconds); }

void TTimer::SetEnabled(bool enabled) {
  if (enabled) {
    Timer->start();
  } else {
    Timer->stop();
  }
}

namespace {
// Decides how an entry shows from its name and type alone. The toolkit's
// providers look up the type by content when the name does not decide it,
// and a read of /proc/kmsg, or of a link to it, blocks with no end that a
// signal could bring. Asked from the dialog's file-info thread too: the
// icons are made beforehand, on the thread that owns the application.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  NameOnlyIconProvider() {
    for (int type = Computer; type <= File; ++type) {
      Icons[static_cast<size_t>(type)] = Standard.icon(static_cast<IconType>(type));
    }
  }

  QIcon icon(IconType type) const override { return Icons[static_cast<size_t>(type)]; }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    if (!info.isFile()) return QStringLiteral("Special");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
  }

 private:
  // Only its type icons are used, which come from the style.
  QFileIconProvider Standard;
  std::array<QIcon, File + 1> Icons;
};
}  // namespace

bool TOpenDialog::Execute() {
  // A dialog opened after the quit was taken would stay: nothing closes it.
  if (Application().Terminated()) return false;
  std::optional<QString> chosen;
  if (ReplacementChooser) {
    chosen = ReplacementChooser();
  } else {
    // The dialog of getOpenFileName(), but one of ours: the application's
    // end closes it as cancelled, whatever platform it runs on. The
    // provider outlives the dialog, whose file-info thread asks it.
    // An empty folder is the toolkit's choice.
    NameOnlyIconProvider provider;
    QFileDialog dialog(nullptr, QString(), InitialDir);
    dialog.setIconProvider(&provider);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A quit taken while the dialog was being shown found it not yet
    // visible, and left it open.
    QTimer::singleShot(0, &dialog, [&dialog] {
      if (Application().Terminated()) dialog.reject();
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().constFirst();
    }
  }
  if (!chosen) return false;
  ChosenName = *chosen;
  return true;
}

namespace {
constexpr qint64 kFrameMs = 16;
}

TForm::TForm(QWidget* parent) : QWidget(parent) { SinceLastPaint.start(); }

bool TForm::event(QEvent* e) {
  if (e->type() == QEvent::UpdateRequest) {
    const qint64 elapsed = SinceLastPaint.elapsed();
    if (elapsed < kFrameMs) {
      // Qt sends no further request until this one is handled, so one
      // posted later paints everything changed meanwhile.
      if (!PaintScheduled) {
        PaintScheduled = true;
        QTimer::singleShot(static_cast<int>(kFrameMs - elapsed), this, [this] {
          PaintScheduled = false;
          QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
        });
      }
      return true;
    }
    SinceLastPaint.restart();
  }
  return QWidget::event(e);
}

void TForm::Close() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  // The tool's one form is its main window: closing it ends the program.
  if (action != caNone) Application().Terminate();
}

void TForm::closeEvent(QCloseEvent* event) {
  // The window stays until the application ends; Close() decides.
  event->ignore();
  Application().Guard([this] { Close(); });
}
