#pragma once
// Controls of the platform layer, on Qt Widgets. Each gives the window's
// logic exactly what it relies on: plain properties, a free Tag, and change
// events that run nested inside the write that caused them and only when the
// value really changed. Event handlers run inside the application's guard.
// Every class has a meta-object of its own, so that qobject_cast and
// findChildren tell apart controls on the same Qt widget (TLabel and TImage
// are both QLabels).

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

using TNotifyEvent = std::function<void(QObject* sender)>;

// Tag and Visible, shared by every control. Visible is the control's own
// flag, whether or not its window is on screen.
template <class Widget>
class TControl : public Widget {
 public:
  explicit TControl(QWidget* parent = nullptr) : Widget(parent) {}
  bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool visible) { this->setVisible(visible); }

  int Tag = 0;
};

class TLabel : public TControl<QLabel> {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* parent = nullptr) : TControl(parent) {}
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }
};

// Shows a picture; nothing reads it.
class TImage : public TControl<QLabel> {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr) : TControl(parent) {}
};

// Holds a text of any length.
class TEdit : public TControl<QLineEdit> {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);
  QString Text() const { return text(); }
  // Does nothing when the edit already holds newText; otherwise OnChange
  // runs before this returns.
  void SetText(const QString& newText);

  TNotifyEvent OnChange;
};

class TButton : public TControl<QPushButton> {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);
  TNotifyEvent OnClick;
};

class TCheckBox : public TControl<QCheckBox> {
  Q_OBJECT

 public:
  explicit TCheckBox(QWidget* parent = nullptr) : TControl(parent) {}
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
};

// The lines of a list: they are only appended, never sorted.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual void Add(const QString& line) = 0;
  virtual int Count() const = 0;
  virtual QString Strings(int index) const = 0;
  QStringList Lines() const;
  // Each line in UTF-8 (Qt 6's 8-bit encoding on Linux, whatever the
  // locale says) followed by CR LF (the last line too), no byte-order mark;
  // an existing file is replaced. Throws EFCreateError when the file cannot
  // be created and EWriteError when writing fails; both messages name the
  // file and the reason. Never waits on a FIFO's reader (see
  // WriteFileWithoutWaiting).
  void SaveToFile(const QString& fileName) const;
};

// A line added while the list shows its last line is scrolled into view;
// a list scrolled up to an earlier line stays where it is. The scroll comes
// with the list's next layout, which the toolkit runs once for a burst of
// lines, so adding a line costs no layout of its own.
class TListBox : public TControl<QListWidget> {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);
  TStrings& Items() { return ItemList; }
  const TStrings& Items() const { return ItemList; }

 protected:
  void updateGeometries() override;

 private:
  bool ShowsLastLine() const;
  // A line was added while the last line showed; the next layout scrolls
  // to the end.
  bool FollowPending = false;

  class ListItems : public TStrings {
   public:
    explicit ListItems(TListBox& list) : List(list) {}
    void Add(const QString& line) override;
    int Count() const override { return List.count(); }
    QString Strings(int index) const override;

   private:
    TListBox& List;
  };
  ListItems ItemList;
};

// A drop-down list that only offers its entries. OnChange runs when the
// user chooses one; adding entries chooses nothing.
class TComboBox : public TControl<QComboBox> {
  Q_OBJECT

 public:
  explicit TComboBox(QWidget* parent = nullptr);
  TStrings& Items() { return ItemList; }
  const TStrings& Items() const { return ItemList; }
  int ItemIndex() const { return currentIndex(); }

  TNotifyEvent OnChange;

 private:
  class ComboItems : public TStrings {
   public:
    explicit ComboItems(QComboBox& box) : Box(box) {}
    void Add(const QString& line) override;
    int Count() const override { return Box.count(); }
    QString Strings(int index) const override { return Box.itemText(index); }

   private:
    QComboBox& Box;
  };
  ComboItems ItemList;
};

// A multi-line text. The lines are kept here and handed to the widget only
// while it is shown, so a hidden memo costs next to nothing to append to.
class TMemo : public TControl<QPlainTextEdit> {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);
  TStrings& Lines() { return LineList; }
  const TStrings& Lines() const { return LineList; }
  void Clear();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class MemoLines : public TStrings {
   public:
    explicit MemoLines(TMemo& memo) : Memo(memo) {}
    void Add(const QString& line) override;
    int Count() const override { return static_cast<int>(Memo.Text.size()); }
    QString Strings(int index) const override { return Memo.Text.at(index); }

   private:
    TMemo& Memo;
  };
  QStringList Text;
  MemoLines LineList;
  bool InSync = true;
};

enum TColor { clBtnFace, clRed, clAqua };

// Paints its own colour, not its parent's background.
class TPanel : public TControl<QFrame> {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* parent = nullptr);
  TColor Color() const { return CurrentColor; }
  void SetColor(TColor color);

 private:
  TColor CurrentColor = clBtnFace;
};

// Position is kept within 0..Max, as it is read back.
class TProgressBar : public TControl<QProgressBar> {
  Q_OBJECT

 public:
  explicit TProgressBar(QWidget* parent = nullptr) : TControl(parent) {}
  int Position() const { return value(); }
  void SetPosition(int position);
  int Max() const { return maximum(); }
  void SetMax(int max);
};

// Writing Position clamps it to the range and runs OnChange when the
// position changes; the user's moves run it too.
class TTrackBar : public TControl<QSlider> {
  Q_OBJECT

 public:
  explicit TTrackBar(QWidget* parent = nullptr);
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }

  TNotifyEvent OnChange;
};

// Ticks on the owning thread through the event loop, so also inside
// ProcessMessages.
class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* parent = nullptr);
  void SetInterval(int milliseconds);
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;
  int Tag = 0;

 private:
  QTimer* Timer;
};

// A modal file-open dialog with default settings; the application's end
// closes it as cancelled. Tests replace the chooser so that nothing blocks.
class TOpenDialog : public QObject {
  Q_OBJECT

 public:
  using Chooser = std::function<std::optional<QString>()>;
  explicit TOpenDialog(QObject* parent = nullptr) : QObject(parent) {}
  // True when a file was chosen; FileName() then names it. Once the
  // application is Terminated(), nothing opens and it returns false.
  bool Execute();
  QString FileName() const { return ChosenName; }
  void SetChooser(Chooser chooser) { ReplacementChooser = std::move(chooser); }

  // The folder the dialog opens in; when empty, the toolkit's choice.
  QString InitialDir;
  int Tag = 0;

 private:
  QString ChosenName;
  Chooser ReplacementChooser;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The window base class. Close() runs OnClose and, for the main window,
// asks the application to end; it neither hides nor destroys the window.
//
// The window paints at most once a frame: a transfer changes its controls
// thousands of times a second, and painting each change would cost more
// than the transfer itself.
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  void Close();

  std::function<void(QObject* sender, TCloseAction& action)> OnClose;
  int Tag = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QElapsedTimer SinceLastPaint;
  bool PaintScheduled = false;
};
