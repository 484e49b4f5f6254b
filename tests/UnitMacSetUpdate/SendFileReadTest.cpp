// The read of the file that "send file" picked: sizes at and past what an
// image can have, files that do not read as their stated size, and a read
// that would wait.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "TransferFixture.h"

namespace {

// A field of /proc/self/status, in kB; -1 when it is not there.
qint64 StatusKb(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ')[0].toLongLong();
  }
  return -1;
}

class SendFileReadTest : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    StartDevice();
    Form->ui.Button3->SetVisible(true);
    // The log as it stood when each error showed.
    App->SetExceptionDisplay([this](const QString& message) {
      Shown.append(message);
      LogAtShow.append(CommandLog());
    });
  }

  // Sends the file of that name as if picked in the dialog; with quit, the
  // quit is asked for as the dialog closes.
  void SendFile(const QString& name, bool quit = false) {
    Form->OpenDialog1->SetChooser([this, name, quit] {
      if (quit) App->Terminate();
      return std::optional<QString>(name);
    });
    ::testing::internal::CaptureStderr();
    Form->ui.Button3->click();
    Said = ::testing::internal::GetCapturedStderr();
  }

  // A file of that size that holds nothing on the disk.
  QString SparseFile(qint64 size) {
    const QString name = Dir() + QStringLiteral("/sparse.bin");
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size))
        << file.errorString().toStdString();
    return name;
  }

  QList<QStringList> LogAtShow;
  std::string Said;
};

// The largest size an image can have is read, into memory that grows with
// the read: a quit during the first piece is taken with a few pieces'
// memory touched, not the whole size.
TEST_F(SendFileReadTest, TheLargestImageSizeIsReadIntoMemoryTakenAsTheReadGoes) {
  const QString name = SparseFile(0xFFFFFFFFLL);
  // The peak from here on: writing 5 resets it to what is held now.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush());
  clear.close();
  const qint64 heldKb = StatusKb("VmRSS");
  ASSERT_GT(heldKb, 0);
  SendFile(name, true);
  const qint64 peakKb = StatusKb("VmHWM");

  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(CommandLog(), (QStringList{"4294967295", "Update failed"}));
  EXPECT_TRUE(Shown.empty());
  // Zeroing the whole buffer first would touch 4 GiB; a sanitizer's shadow
  // of the reserved buffer, an eighth of it, is touched at once.
  EXPECT_LT(peakKb - heldKb, 1024 * 1024) << "peak " << peakKb << " kB, held " << heldKb << " kB";
}

// One byte more is too large for an image, said before any read.
TEST_F(SendFileReadTest, OneByteMoreIsTooLargeForAnImage) {
  const QString name = SparseFile(0x100000000LL);
  // Should the size pass, the read ends in its first piece.
  SendFile(name, true);

  const QString message = "Cannot send \"" + name +
                          "\": it is too large for an image (4294967296 bytes, at most 4294967295)";
  EXPECT_EQ(Shown, QStringList{message});
  EXPECT_EQ(Said, "zq-update-tool: " + message.toStdString() + "\n");
  // The verdict is logged before the error shows.
  EXPECT_EQ(LogAtShow, (QList<QStringList>{{"4294967296", "Update failed"}}));
  EXPECT_EQ(CommandLog(), (QStringList{"4294967296", "Update failed"}));
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

// A file that reads other than stat said, longer (a /proc file of size 0)
// or shorter (a sysfs file, said to be a page), is no image: it says so.
TEST_F(SendFileReadTest, AFileThatDoesNotReadAsItsStatedSizeSaysSo) {
  const QString longer = QStringLiteral("/proc/self/status");
  const QString shorter = QStringLiteral("/sys/devices/system/cpu/online");
  for (const QString& name : {longer, shorter}) {
    if (name == shorter && !QFileInfo::exists(shorter)) {
      std::cout << "not run: no " << shorter.toStdString() << " here\n";
      continue;
    }
    SCOPED_TRACE(name.toStdString());
    const qint64 size = QFileInfo(name).size();
    ASSERT_EQ(size == 0, name == longer);
    Shown.clear();
    LogAtShow.clear();
    Form->ui.ListBox2->clear();
    SendFile(name);

    const QString message = "Cannot send \"" + name + "\": it does not read as its stated size (" +
                            QString::number(size) + " bytes)";
    EXPECT_EQ(Shown, QStringList{message});
    EXPECT_EQ(Said, "zq-update-tool: " + message.toStdString() + "\n");
    EXPECT_EQ(LogAtShow, (QList<QStringList>{{QString::number(size), "Update failed"}}));
    EXPECT_TRUE(ReceivedPns().empty());
  }
}

// As root, /proc/kmsg is a regular file of size 0 by stat whose read waits
// for the kernel's next message: once its waiting messages are read, the
// command fails at once with the system's reason. The rescue, should the
// read wait, has the kernel log a line, which lets it through.
TEST_F(SendFileReadTest, AReadThatWouldWaitFailsAtOnceWithTheSystemsReason) {
  const int drain = open("/proc/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (drain < 0) GTEST_SKIP() << "/proc/kmsg cannot be read here: " << std::strerror(errno);
  char buffer[8192];
  while (read(drain, buffer, sizeof buffer) > 0) {
  }
  close(drain);
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
      const int kmsg = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
      if (kmsg >= 0) {
        const char line[] = "send-file test: a read of /proc/kmsg waited\n";
        [[maybe_unused]] const ssize_t written = write(kmsg, line, sizeof line - 1);
        close(kmsg);
      }
    }
  });
  SendFile(QStringLiteral("/proc/kmsg"));
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  rescue.join();

  const QString message =
      "Cannot read \"/proc/kmsg\": " + QString::fromLocal8Bit(std::strerror(EAGAIN));
  EXPECT_EQ(Shown, QStringList{message});
  EXPECT_EQ(LogAtShow, (QList<QStringList>{{"0", "Update failed"}}));
  EXPECT_TRUE(ReceivedPns().empty());
}

}  // namespace
