// The files of the platform layer that must never hold the window: the log
// saved to a FIFO, and a name that comes to lead elsewhere between its check
// and its open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "Controls.h"
#include "Exception.h"
#include "SysUtils.h"

namespace {

char Letter(int i) { return static_cast<char>('a' + i % 26); }

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Runs rescue on a thread of its own, should the case still be running
// after an ample while: a call that waits for good is then let go, so that
// the case fails on its expectations instead of hanging. A case that passes
// ends it at once.
class Rescue {
 public:
  explicit Rescue(std::function<void()> rescue)
      : Thread([this, rescue = std::move(rescue)] {
          std::unique_lock lock(Mutex);
          if (!Ended.wait_for(lock, std::chrono::seconds(10), [this] { return Done; })) rescue();
        }) {}
  ~Rescue() {
    {
      const std::lock_guard lock(Mutex);
      Done = true;
    }
    Ended.notify_one();
    Thread.join();
  }
  Rescue(const Rescue&) = delete;
  Rescue& operator=(const Rescue&) = delete;

 private:
  std::mutex Mutex;
  std::condition_variable Ended;
  bool Done = false;
  std::thread Thread;  // last: it uses the members above
};

// Reads fd until its writer closes it.
QByteArray ReadToEnd(int fd) {
  QByteArray got;
  char buffer[4096];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 30000) <= 0) return got + "<no end>";
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return got;
    got.append(buffer, n);
  }
}

class SaveToFifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Fifo = Dir.path() + QStringLiteral("/output.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0) << std::strerror(errno);
    // A reader that goes away must fail the write, not end the test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &OldPipe);
  }
  void TearDown() override { sigaction(SIGPIPE, &OldPipe, nullptr); }
  // The reading end, opened without waiting for a writer.
  int OpenReader() const {
    return open(QFile::encodeName(Fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  void AddLines(int count, int length) {
    for (int i = 0; i < count; ++i) Box.Items().Add(QString(length, QLatin1Char(Letter(i))));
  }

  QTemporaryDir Dir;
  QString Fifo;
  TListBox Box;
  struct sigaction OldPipe {};
};

// With nobody reading, the open fails at once, as the system says; the
// rescue would read the FIFO, which lets a waiting open through.
TEST_F(SaveToFifoTest, OneThatNobodyReadsFailsAtOnceWithTheSystemsReason) {
  Box.Items().Add(QStringLiteral("Release Ok"));
  QByteArray rescued;
  const Rescue rescue([&] {
    const int fd = open(QFile::encodeName(Fifo).constData(), O_RDONLY | O_CLOEXEC);
    rescued = ReadToEnd(fd);
    close(fd);
  });
  try {
    Box.Items().SaveToFile(Fifo);
    ADD_FAILURE() << "the save to a FIFO without a reader went through";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message, "Cannot create file \"" + Fifo + "\". " + SystemReason(ENXIO));
  }
}

// A reader that takes what comes gets the log as a file would, also when
// the log is larger than the pipe holds and the write must wait for it.
TEST_F(SaveToFifoTest, OneThatIsReadGetsTheLog) {
  const int reader = OpenReader();
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const int pipeSize = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipeSize, 0) << std::strerror(errno);
  struct Case {
    int lines;
    int length;
  };
  for (const Case c : {Case{2, 5}, Case{8, 4 * pipeSize}}) {
    SCOPED_TRACE(c.lines * (c.length + 2));
    Box.clear();
    AddLines(c.lines, c.length);
    QByteArray expected;
    for (int i = 0; i < c.lines; ++i) expected += QByteArray(c.length, Letter(i)) + "\r\n";
    QByteArray got;
    // Reads only once the pipe is full, so that the larger log waits for
    // it: a write that took the full pipe for a failure would show.
    std::thread drain([&] {
      for (int waited = 0; waited < 5000; ++waited) {
        int held = 0;
        if (ioctl(reader, FIONREAD, &held) == 0 && held >= std::min(pipeSize, int(expected.size())))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      got = ReadToEnd(reader);
    });
    EXPECT_NO_THROW(Box.Items().SaveToFile(Fifo));
    drain.join();
    EXPECT_EQ(got, expected);
  }
  close(reader);
}

// A reader that takes nothing holds the save for a bounded while only; the
// rescue would read, which lets a write that waits for good through.
TEST_F(SaveToFifoTest, OneWhoseReaderTakesNothingFailsAfterABoundedWait) {
  const int reader = OpenReader();
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const int pipeSize = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipeSize, 0) << std::strerror(errno);
  AddLines(8, 4 * pipeSize);
  const Rescue rescue([&] { ReadToEnd(reader); });
  try {
    Box.Items().SaveToFile(Fifo);
    ADD_FAILURE() << "the save went through a reader that took nothing";
  } catch (const EWriteError& error) {
    EXPECT_EQ(error.Message, "Error writing file \"" + Fifo +
                                 "\". Its reader did not take it within " +
                                 QString::number(kFifoWriteWaitMs) + " ms");
  }
  close(reader);
}

// A regular file is created as any program creates one, for everybody to
// read and the owner to write under the usual mask.
TEST(SaveToFileTest, ANewFileTakesTheModeOfTheMask) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.path() + QStringLiteral("/output.txt");
  TListBox box;
  box.Items().Add(QStringLiteral("Release Ok"));
  const mode_t old = umask(022);
  box.Items().SaveToFile(name);
  umask(old);
  struct stat status {};
  ASSERT_EQ(stat(QFile::encodeName(name).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// What the name leads to changes between its check and its open: the open
// must refuse what it got, not read it.
class SwapBeforeOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Name = Dir.path() + QStringLiteral("/image.bin");
    QFile file(Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("image") == 5);
  }
  void TearDown() override { detail::BetweenStatAndOpen = nullptr; }

  QTemporaryDir Dir;
  QString Name;
};

TEST_F(SwapBeforeOpenTest, WhatTheOpenFindsIsCheckedAgain) {
  using Swap = void (*)(const QString& name);
  struct Case {
    const char* what;
    Swap swap;
    QString reason;
  };
  static const auto encoded = [](const QString& name) { return QFile::encodeName(name); };
  const Case cases[] = {
      {"a FIFO",
       [](const QString& name) {
         unlink(encoded(name).constData());
         mkfifo(encoded(name).constData(), 0600);
       },
       "it is not a regular file (a FIFO)"},
      {"a folder",
       [](const QString& name) {
         unlink(encoded(name).constData());
         mkdir(encoded(name).constData(), 0700);
       },
       "it is not a regular file (a folder)"},
      {"a device",
       [](const QString& name) {
         unlink(encoded(name).constData());
         symlink("/dev/null", encoded(name).constData());
       },
       "it is not a regular file (a character device)"},
      {"nothing", [](const QString& name) { unlink(encoded(name).constData()); },
       SystemReason(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    detail::BetweenStatAndOpen = c.swap;
    QFile file(Name);
    try {
      OpenRegularFileForReading(file);
      ADD_FAILURE() << "opened what was swapped in";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message, "Cannot open \"" + Name + "\": " + c.reason);
    }
    EXPECT_FALSE(file.isOpen());
    detail::BetweenStatAndOpen = nullptr;
    QFile::remove(Name);
    QDir(Name).removeRecursively();
  }
}

// Unswapped, the seam changes nothing: the file opens and reads, and its
// descriptor stays non-blocking, so that a read that would wait fails.
TEST_F(SwapBeforeOpenTest, AFileThatStaysOpensNonBlocking) {
  int calls = 0;
  static int* seen = nullptr;
  seen = &calls;
  detail::BetweenStatAndOpen = [](const QString&) { ++*seen; };
  QFile file(Name);
  ASSERT_NO_THROW(OpenRegularFileForReading(file));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file.readAll(), "image");
  EXPECT_NE(fcntl(file.handle(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
