// "send file" through its real dialog, and the errors of files it cannot
// use: clicked as the user does, with the dialog found among the windows and
// answered from a timer.
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TransferFixture.h"

namespace {

bool WriteBytes(const QString& name, const std::vector<uint8_t>& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

template <class Widget>
Widget* VisibleWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<Widget*>(window); found && found->isVisible()) return found;
  }
  return nullptr;
}

// Reports the opens of the objects it watches, as the system saw them.
class OpenWatch {
 public:
  OpenWatch() : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (Fd >= 0) close(Fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Watch(const QString& name) {
    return Fd >= 0 &&
           inotify_add_watch(Fd, QFile::encodeName(name).constData(), IN_OPEN | IN_ACCESS) >= 0;
  }
  // The events come in the open call itself: none is still on its way.
  int Opens() const {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (;;) {
      const ssize_t got = read(Fd, buffer, sizeof buffer);
      if (got <= 0) return count;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & (IN_OPEN | IN_ACCESS)) != 0) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int Fd;
};

class SendFileDialogTest : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    StartDevice();
    Form->ui.Button3->SetVisible(true);
    // Its own folder: the toolkit's choice is the folder that some other
    // program's dialog visited last.
    Form->OpenDialog1->InitialDir = Dir();
    // Should a step find nothing to act on, the case fails instead of
    // hanging: every dialog is answered.
    QObject::connect(&Fallback, &QTimer::timeout, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
          dialog->reject();
        }
      }
    });
    Fallback.start(30000);
  }

  // Clicks "send file" and answers the real dialog: step runs on every
  // tick of a timer while the dialog shows, and returns true once done
  // with it.
  void SendFileAnswering(const std::function<bool(QFileDialog& dialog)>& step) {
    QTimer driver;
    bool done = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QFileDialog* dialog = VisibleWindow<QFileDialog>();
      if (!done && dialog != nullptr) done = step(*dialog);
    });
    driver.start(10);
    ::testing::internal::CaptureStderr();
    Form->ui.Button3->click();
    Said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << "the dialog closed before its answer";
  }

  // Types name into the dialog's file name field, as the user does.
  static void Type(QFileDialog& dialog, const QString& name) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(name);
  }
  // The answer comes from the message loop, not from inside the timer's
  // handler, so that the timer goes on ticking in the loop of a box that
  // the answer may open.
  static void Answer(QFileDialog& dialog, const char* slot) {
    QMetaObject::invokeMethod(&dialog, slot, Qt::QueuedConnection);
  }

  QString ImageFile() {
    const QString name = Dir() + QStringLiteral("/image.bin");
    EXPECT_TRUE(WriteBytes(name, MakeImage(3)));
    return name;
  }

  QTimer Fallback;
  std::string Said;  // stderr while the command ran
};

TEST_F(SendFileDialogTest, AFilePickedInTheDialogIsSent) {
  const QString name = ImageFile();
  SendFileAnswering([&](QFileDialog& dialog) {
    Type(dialog, name);
    Answer(dialog, "accept");
    return true;
  });

  EXPECT_EQ(CommandLog(), (QStringList{"855", "ok", "connection established", "App transfered"}));
  EXPECT_EQ(ReceivedPns(), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(Form->OpenDialog1->FileName(), name);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(SendFileDialogTest, ACancelWithAFileSelectedSendsNothing) {
  const QString name = ImageFile();
  SendFileAnswering([&](QFileDialog& dialog) {
    Type(dialog, name);
    if (dialog.selectedFiles() != QStringList{name}) return false;
    Answer(dialog, "reject");
    return true;
  });

  EXPECT_EQ(CommandLog(), QStringList());
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

// The dialog takes only a file that exists: a name that does not is
// answered with the toolkit's own warning, and the dialog stays.
TEST_F(SendFileDialogTest, TheDialogRefusesANameThatDoesNotExist) {
  const QString name = Dir() + QStringLiteral("/missing.bin");
  QString warning;
  bool stayed = false;
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    if (QMessageBox* box = VisibleWindow<QMessageBox>(); box && warning.isEmpty()) {
      warning = box->text();
      box->accept();
    }
  });
  boxWatch.start(10);
  enum { Typing, Accepted, Done } state = Typing;
  SendFileAnswering([&](QFileDialog& dialog) {
    if (state == Typing) {
      Type(dialog, name);
      Answer(dialog, "accept");
      state = Accepted;
    } else if (state == Accepted && !warning.isEmpty() && VisibleWindow<QMessageBox>() == nullptr) {
      stayed = dialog.isVisible();
      Answer(dialog, "reject");
      state = Done;
    }
    return state == Done;
  });

  EXPECT_TRUE(warning.contains("File not found")) << warning.toStdString();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(CommandLog(), QStringList());
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(Shown.empty());
}

// How an entry shows comes from its name and type: the dialog reads no
// file, as a read of /proc/kmsg would block for good. The file here has a
// name that says nothing of its content.
TEST_F(SendFileDialogTest, TheDialogReadsNoFileItLists) {
  const QString folder = Dir() + QStringLiteral("/listed");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString blob = folder + QStringLiteral("/blob");
  ASSERT_TRUE(WriteBytes(blob, {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}));
  OpenWatch watch;
  ASSERT_TRUE(watch.Watch(blob)) << std::strerror(errno);
  Form->OpenDialog1->InitialDir = folder;

  QString shownType;
  SendFileAnswering([&](QFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return false;
    const QModelIndex index = model->index(blob);
    // Once the entry is listed and described, everything that shows it is
    // asked for, as the views do.
    if (!index.isValid() || model->type(index).isEmpty()) return false;
    shownType = model->type(index);
    for (int column = 0; column < model->columnCount(index.parent()); ++column) {
      const QModelIndex cell = index.siblingAtColumn(column);
      for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole})
        model->data(cell, role);
    }
    model->fileIcon(index);
    dialog.grab();
    Answer(dialog, "reject");
    return true;
  });

  EXPECT_EQ(shownType, "File");
  EXPECT_EQ(watch.Opens(), 0);
  EXPECT_EQ(CommandLog(), QStringList());
}

// What "send file" cannot use is refused before anything opens it, with an
// error that names it and says why, on the display and on stderr; nothing
// is logged or sent.
TEST_F(SendFileDialogTest, AFileThatCannotBeUsedIsRefusedWithItsReason) {
  const QString dir = Dir();
  ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0) << std::strerror(errno);
  ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
  ASSERT_EQ(symlink("loop", QFile::encodeName(dir + "/loop").constData()), 0);
  ASSERT_EQ(symlink("gone.bin", QFile::encodeName(dir + "/dangling").constData()), 0);
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketName = QFile::encodeName(dir + "/socket");
  ASSERT_LT(static_cast<size_t>(socketName.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
  ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    QString name;
    QString reason;
    bool watched;  // whether an open of it would be seen
  };
  const Case cases[] = {
      {dir + "/fifo", "it is not a regular file (a FIFO)", true},
      {dir + "/folder", "it is not a regular file (a folder)", true},
      {dir + "/socket", "it is not a regular file (a socket)", false},
      {"/dev/null", "it is not a regular file (a character device)", false},
      // The system's reason, in the words of the language it runs in.
      {dir + "/missing.bin", QString::fromLocal8Bit(std::strerror(ENOENT)), false},
      {dir + "/dangling", QString::fromLocal8Bit(std::strerror(ENOENT)), false},
      {dir + "/loop", QString::fromLocal8Bit(std::strerror(ELOOP)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    OpenWatch watch;
    if (c.watched) {
      ASSERT_TRUE(watch.Watch(c.name)) << std::strerror(errno);
    }
    Shown.clear();
    Form->OpenDialog1->SetChooser([&] { return std::optional<QString>(c.name); });
    ::testing::internal::CaptureStderr();
    Form->ui.Button3->click();
    const std::string said = ::testing::internal::GetCapturedStderr();

    const QString message = "Cannot open \"" + c.name + "\": " + c.reason;
    EXPECT_EQ(Shown, QStringList{message});
    EXPECT_EQ(said, "zq-update-tool: " + message.toStdString() + "\n");
    if (c.watched) {
      EXPECT_EQ(watch.Opens(), 0);
    }
    EXPECT_EQ(CommandLog(), QStringList());
    EXPECT_TRUE(ReceivedPns().empty());
    EXPECT_TRUE(BarsHidden());
    EXPECT_TRUE(ButtonsEnabled());
  }
  close(socketFd);
}

// A quit taken while a large file is read ends the command there: the read
// goes on no further and nothing is sent.
TEST_F(SendFileDialogTest, AQuitDuringTheReadEndsItWithNothingSent) {
  const QString name = Dir() + QStringLiteral("/large.bin");
  std::vector<uint8_t> bytes = MakeImage(3);
  bytes.resize(3 << 20);
  ASSERT_TRUE(WriteBytes(name, bytes));
  Form->OpenDialog1->SetChooser([&] {
    App->Terminate();
    return std::optional<QString>(name);
  });

  Form->ui.Button3->click();

  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(CommandLog(), (QStringList{"3145728", "Update failed"}));
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

// A send the system refuses says why in the system's words too.
TEST_F(SendFileDialogTest, ARefusedSendGivesTheSystemsReason) {
  const QString name = ImageFile();
  Form->OpenDialog1->SetChooser([&] { return std::optional<QString>(name); });
  // Port 0 is no destination.
  Form->IdUDPClient1->Port = 0;

  ::testing::internal::CaptureStderr();
  Form->ui.Button3->click();
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(Shown, QStringList{"Cannot send to 127.0.0.1 port 0: Unable to send a message (" +
                               QString::fromLocal8Bit(std::strerror(EDESTADDRREQ)) + ")"});
  EXPECT_EQ(CommandLog(), (QStringList{"855", "ok", "Update failed"}));
}

// A file that fails its read says so, naming it, and the command ends as a
// failed update: the process's own memory reads fail where nothing is
// mapped, as at offset 0.
TEST_F(SendFileDialogTest, AFileWhoseReadFailsSaysWhy) {
  const QString name = QStringLiteral("/proc/self/mem");
  Form->OpenDialog1->SetChooser([&] { return std::optional<QString>(name); });

  ::testing::internal::CaptureStderr();
  Form->ui.Button3->click();
  const std::string said = ::testing::internal::GetCapturedStderr();

  const QString message =
      "Cannot read \"/proc/self/mem\": " + QString::fromLocal8Bit(std::strerror(EIO));
  EXPECT_EQ(Shown, QStringList{message});
  EXPECT_EQ(said, "zq-update-tool: " + message.toStdString() + "\n");
  EXPECT_EQ(CommandLog(), (QStringList{"0", "Update failed"}));
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(BarsHidden());
}

// A file too large for the memory left says so, naming it, and the command
// ends as a failed update.
TEST_F(SendFileDialogTest, AFileTooLargeForMemorySaysWhatFailed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address space limit";
#endif
#endif
  const QString name = Dir() + QStringLiteral("/huge.bin");
  {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64{1} << 31));
  }
  Form->OpenDialog1->SetChooser([&] { return std::optional<QString>(name); });
  // Room for what the process holds and a good deal more, but not for the
  // 2 GiB buffer.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  QFile status(QStringLiteral("/proc/self/statm"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const qint64 pages = status.readAll().split(' ').value(0).toLongLong();
  ASSERT_GT(pages, 0);
  rlimit limited = old;
  limited.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (qint64{768} << 20));
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  ::testing::internal::CaptureStderr();
  Form->ui.Button3->click();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);

  EXPECT_EQ(Shown, QStringList{"Not enough memory to read \"" + name + "\" (2147483648 bytes)"});
  EXPECT_EQ(CommandLog(), (QStringList{"2147483648", "Update failed"}));
  EXPECT_TRUE(ReceivedPns().empty());
}

}  // namespace
