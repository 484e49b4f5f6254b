// The platform layer's promises on which the window relies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <array>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "Application.h"
#include "Controls.h"
#include "Exception.h"
#include "SignalWatcher.h"
#include "SysUtils.h"
#include "Udp.h"

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() {
    App.SetExceptionDisplay([this](const QString& message) { Shown.append(message); });
  }
  TApplication App;
  QStringList Shown;
};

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

TEST_F(PlatformTest, AnExceptionInAHandlerIsShownAndTheCallerGoesOn) {
  TEdit edit;
  edit.OnChange = [](QObject*) { throw Exception("bad change"); };
  bool after = false;
  TButton button;
  button.OnClick = [&](QObject*) {
    edit.SetText("x");  // the nested handler's error is shown there
    after = true;
    throw std::runtime_error("bad click");
  };
  button.click();
  EXPECT_TRUE(after);
  EXPECT_EQ(Shown, (QStringList{"bad change", "bad click"}));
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

TEST_F(PlatformTest, TerminatedOnceTheQuitRequestIsTaken) {
  EXPECT_FALSE(App.Terminated());
  App.Terminate();
  EXPECT_FALSE(App.Terminated());
  App.ProcessMessages();
  EXPECT_TRUE(App.Terminated());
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

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// The test's own handlers, one function for each signal, so that the one
// that comes back shows whose it is. None should ever run.
volatile std::sig_atomic_t ownHandlerRan = 0;
template <int Signal>
void OwnHandler(int) {
  ownHandlerRan = Signal;
}

struct sigaction HandlingOf(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

// The test process's handling, given back however the test ends.
struct TRestoreHandling {
  TRestoreHandling() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      Original[i] = HandlingOf(kEndingSignals[i]);
  }
  ~TRestoreHandling() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &Original[i], nullptr);
  }
  TRestoreHandling(const TRestoreHandling&) = delete;
  TRestoreHandling& operator=(const TRestoreHandling&) = delete;
  std::array<struct sigaction, kEndingSignals.size()> Original{};
};

// The signals that would end the program reach the watcher's handler
// instead, on this thread through the event loop and not inside the signal;
// one that was ignored (as nohup does) stays ignored; the handling from
// before, exactly that one, comes back with the watcher gone.
TEST_F(PlatformTest, SignalsThatEndTheProgramReachTheWatcher) {
  const TRestoreHandling restore;
  constexpr std::array<void (*)(int), kEndingSignals.size()> ownHandlers{
      OwnHandler<SIGINT>, OwnHandler<SIGTERM>, OwnHandler<SIGHUP>};
  std::array<struct sigaction, kEndingSignals.size()> own{};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = ownHandlers[i];
    sigemptyset(&action.sa_mask);
    // A flag that neither the default handling nor the watcher's has.
    action.sa_flags = SA_NODEFER;
    ASSERT_EQ(sigaction(kEndingSignals[i], &action, nullptr), 0);
    // As the system reports them back (it may add flags of its own).
    own[i] = HandlingOf(kEndingSignals[i]);
  }
  const auto expectOwnHandling = [&](std::size_t i) {
    const struct sigaction after = HandlingOf(kEndingSignals[i]);
    EXPECT_EQ(after.sa_handler, own[i].sa_handler) << kEndingSignals[i];
    EXPECT_EQ(after.sa_flags, own[i].sa_flags) << kEndingSignals[i];
  };
  const auto receive = [this](const std::vector<int>& raised, const auto& whileWatching) {
    std::vector<int> seen;
    const TSignalWatcher watcher([&seen](int signal) { seen.push_back(signal); });
    whileWatching();
    for (int signal : raised) raise(signal);
    EXPECT_TRUE(seen.empty());
    QElapsedTimer timer;
    timer.start();
    // A little longer than it takes, so that a signal seen twice shows.
    while (timer.elapsed() < (seen.size() < raised.size() ? 3000 : 100)) {
      App.ProcessMessages();
      Sleep(1);
    }
    return seen;
  };

  EXPECT_EQ(receive({SIGINT, SIGTERM, SIGHUP}, [] {}), (std::vector<int>{SIGINT, SIGTERM, SIGHUP}));
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) expectOwnHandling(i);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
  const auto expectHangUpIgnored = [] { EXPECT_EQ(HandlingOf(SIGHUP).sa_handler, SIG_IGN); };
  EXPECT_EQ(receive({SIGHUP, SIGTERM}, expectHangUpIgnored), std::vector<int>{SIGTERM});
  expectHangUpIgnored();
  expectOwnHandling(0);
  expectOwnHandling(1);
  EXPECT_EQ(ownHandlerRan, 0);
}

// Once the end has begun, the signals change nothing: one already in the
// pipe is not handed on, later ones are ignored, and they stay ignored once
// the watcher is gone instead of getting the earlier handling back.
TEST_F(PlatformTest, AfterIgnoreFromNowTheSignalsChangeNothing) {
  const TRestoreHandling restore;
  constexpr std::array<void (*)(int), kEndingSignals.size()> ownHandlers{
      OwnHandler<SIGINT>, OwnHandler<SIGTERM>, OwnHandler<SIGHUP>};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = ownHandlers[i];
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(kEndingSignals[i], &action, nullptr), 0);
  }
  std::vector<int> seen;
  {
    TSignalWatcher watcher([&seen](int signal) { seen.push_back(signal); });
    // The handler has run when raise returns: the byte waits in the pipe.
    raise(SIGINT);
    watcher.IgnoreFromNow();
    for (int signal : kEndingSignals) {
      EXPECT_EQ(HandlingOf(signal).sa_handler, SIG_IGN) << signal;
      raise(signal);
    }
    // The pipe is readable already; these calls read whatever it holds.
    for (int i = 0; i < 10; ++i) App.ProcessMessages();
  }
  for (int signal : kEndingSignals) {
    EXPECT_EQ(HandlingOf(signal).sa_handler, SIG_IGN) << signal;
    raise(signal);
  }
  EXPECT_TRUE(seen.empty()) << seen.size();
  EXPECT_EQ(ownHandlerRan, 0);
}

// The start's guard of the standard descriptors, for each way of finding
// them closed: a closed one is /dev/null afterwards, readable for 0 and
// writable for 1 and 2, an open one is left as it was, no descriptor is left
// over, and a write to a pipe whose reader is gone fails with EPIPE instead
// of ending the process.
TEST(StandardDescriptors, ClosedOnesGetDevNullAndABrokenPipeOnlyFails) {
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string name = "closed:";
    for (int fd : closed) name += " " + std::to_string(fd);
    SCOPED_TRACE(name);
    struct Seen {
      bool open = false;
      struct stat st {};
      int accessMode = -1;
    };
    Seen before[3]{};
    Seen after[3]{};
    int saved[3]{};
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd <= 2; ++fd) {
      saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ASSERT_GE(saved[fd], 0);
      ASSERT_EQ(fstat(fd, &before[fd].st), 0);
    }
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 3);
    close(probe);
    struct sigaction oldPipe {};
    struct sigaction defaultPipe {};
    defaultPipe.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultPipe, &oldPipe);

    for (int fd : closed) close(fd);
    GuardStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      after[fd].open = fcntl(fd, F_GETFD) != -1;
      fstat(fd, &after[fd].st);
      after[fd].accessMode = fcntl(fd, F_GETFL) & O_ACCMODE;
    }
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(next);
    const void* pipeHandling = reinterpret_cast<void*>(HandlingOf(SIGPIPE).sa_handler);
    std::array<int, 2> broken{};
    ASSERT_EQ(pipe2(broken.data(), O_CLOEXEC), 0);
    close(broken[0]);
    const ssize_t written = write(broken[1], "x", 1);
    const int writeError = errno;
    close(broken[1]);

    for (int fd = 0; fd <= 2; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);

    for (int fd = 0; fd <= 2; ++fd) {
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      ASSERT_TRUE(after[fd].open) << fd;
      if (wasClosed) {
        EXPECT_TRUE(S_ISCHR(after[fd].st.st_mode)) << fd;
        EXPECT_EQ(after[fd].st.st_rdev, devNull.st_rdev) << fd;
        EXPECT_EQ(after[fd].accessMode, fd == 0 ? O_RDONLY : O_WRONLY) << fd;
      } else {
        EXPECT_EQ(after[fd].st.st_dev, before[fd].st.st_dev) << fd;
        EXPECT_EQ(after[fd].st.st_ino, before[fd].st.st_ino) << fd;
      }
    }
    EXPECT_EQ(next, probe);
    EXPECT_EQ(pipeHandling, reinterpret_cast<void*>(SIG_IGN));
    EXPECT_EQ(written, -1);
    EXPECT_EQ(writeError, EPIPE);
  }
}

// A line that cannot go to stderr is lost, and that is all: the display
// still shows it, and the next line goes out whole once stderr can take it.
TEST_F(PlatformTest, AFailedWriteToStderrChangesNothingElse) {
  struct sigaction ignore {};
  struct sigaction oldPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  std::fflush(stderr);
  const int saved = fcntl(2, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  std::array<int, 2> broken{};
  std::array<int, 2> readable{};
  ASSERT_EQ(pipe2(broken.data(), O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(readable.data(), O_CLOEXEC | O_NONBLOCK), 0);
  close(broken[0]);
  dup2(broken[1], 2);
  close(broken[1]);
  App.ShowException("first");
  App.ShowException("second");
  dup2(readable[1], 2);
  close(readable[1]);
  App.ShowException("third");
  dup2(saved, 2);
  close(saved);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  std::array<char, 256> bytes{};
  const ssize_t count = read(readable[0], bytes.data(), bytes.size());
  close(readable[0]);
  EXPECT_EQ(std::string(bytes.data(), count > 0 ? static_cast<std::size_t>(count) : 0),
            "zq-update-tool: third\n");
  EXPECT_EQ(Shown, (QStringList{"first", "second", "third"}));
}

TEST(SysUtils, IntegerTexts) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"05", 5},
      {"-3", -3},
      {"$A", 10},
      {"xa", 10},
      {"Xf", 15},
      {" 7", 7},
      {"+7", 7},
      {"0x1F", 31},
      {"  12", 12},
      {"7x", {}},
      {"ab", {}},
      {"", {}},
      {"  ", {}},
      {"-", {}},
      {"$", {}},
      {"0x", {}},
      {"1 ", {}},
      {"12a", {}},
      {"2147483647", 2147483647},
      {"2147483648", {}},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$100000000", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseIntegerText(QString::fromLatin1(text)), expected) << '"' << text << '"';
    EXPECT_EQ(StrToIntDef(QString::fromLatin1(text), -1), expected.value_or(-1)) << text;
  }
  EXPECT_EQ(StrToInt("73"), 73);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_THROW(StrToInt("1.73"), EConvertError);
}

TEST(SysUtils, UpperCaseKeepsTheLength) {
  const struct {
    QString text;
    QString upper;
  } cases[] = {
      {"5e:a2:9c:0a:1b:2c", "5E:A2:9C:0A:1B:2C"},
      {"", ""},
      // No one-character upper case: the character stays.
      {QStringLiteral("ß"), QStringLiteral("ß")},
      {QStringLiteral("5e:a2:9c:ß:1b:2c"), QStringLiteral("5E:A2:9C:ß:1B:2C")},
      {QStringLiteral("ﬁŉ"), QStringLiteral("ﬁŉ")},
      {QStringLiteral("éÿµ"), QStringLiteral("ÉŸΜ")},
      // Outside the basic plane the pair is mapped as one character.
      {QString::fromUcs4(U"\U00010428x"), QString::fromUcs4(U"\U00010400X")},
      // A lone surrogate is kept as it is.
      {QString(QChar(0xD801)) + QStringLiteral("a"), QString(QChar(0xD801)) + QStringLiteral("A")},
  };
  for (const auto& c : cases) {
    const QString upper = UpperCaseKeepingLength(c.text);
    EXPECT_EQ(upper, c.upper) << c.text.toStdString();
    EXPECT_EQ(upper.size(), c.text.size()) << c.text.toStdString();
  }
}

class UdpTest : public PlatformTest {
 protected:
  void SetUp() override {
    Server.OnUDPRead = [this](const TIdBytes& data, const QString& peer) { Keep(data, peer); };
    Server.SetActive(true);
    ASSERT_NE(Server.BoundPort(), 0);
  }
  void SendToServer(const QByteArray& bytes) {
    ASSERT_EQ(Peer.writeDatagram(bytes, QHostAddress::LocalHost, Server.BoundPort()), bytes.size());
  }
  void Keep(const TIdBytes& data, const QString& peer) {
    Received.push_back({QByteArray(reinterpret_cast<const char*>(data.data()),
                                   static_cast<qsizetype>(data.size())),
                        peer});
  }
  bool WaitReceived(size_t count) {
    QElapsedTimer timer;
    timer.start();
    while (Received.size() < count && timer.elapsed() < 3000) {
      Server.WaitForDatagram(25000);
      App.ProcessMessages();
    }
    return Received.size() >= count;
  }

  TIdUDPServer Server;
  QUdpSocket Peer;
  std::vector<std::pair<QByteArray, QString>> Received;
};

TEST_F(UdpTest, DeliversEachDatagramWithThePlainSenderText) {
  SendToServer("hello");
  SendToServer(QByteArray("\0\1\2", 3));
  SendToServer(QByteArray());
  ASSERT_TRUE(WaitReceived(3));
  EXPECT_EQ(Received[0].first, "hello");
  EXPECT_EQ(Received[0].second, "127.0.0.1");
  EXPECT_EQ(Received[1].first, QByteArray("\0\1\2", 3));
  EXPECT_EQ(Received[2].first, QByteArray());
}

TEST_F(UdpTest, ABurstIsTakenInBatchesAndNothingIsLost) {
  constexpr int kBurst = 200;
  for (int i = 0; i < kBurst; ++i) SendToServer(QByteArray::number(i));
  Server.WaitForDatagram(2'000'000);
  Sleep(50);  // let the whole burst arrive
  App.ProcessMessages();
  EXPECT_GT(Received.size(), 0u);
  EXPECT_LT(Received.size(), static_cast<size_t>(kBurst));
  ASSERT_TRUE(WaitReceived(kBurst));
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(Received[static_cast<size_t>(i)].first, QByteArray::number(i));
  }
}

// The datagrams that arrive while the read event processes messages, as a
// greeting's handling does, are taken once it has returned: each datagram of
// a burst reaches it once and in order, on either protocol.
TEST_F(UdpTest, ABurstReachesAReadEventThatProcessesMessagesWhole) {
  Server.OnUDPRead = [this](const TIdBytes& data, const QString& peer) {
    Keep(data, peer);
    App.ProcessMessages();
  };
  constexpr int kBurst = 100;
  for (const auto& [loopback, senderText] :
       {std::pair{QHostAddress(QHostAddress::LocalHost), QStringLiteral("127.0.0.1")},
        std::pair{QHostAddress(QHostAddress::LocalHostIPv6), QStringLiteral("::1")}}) {
    SCOPED_TRACE(senderText.toStdString());
    QUdpSocket peer;
    if (!peer.bind(loopback, 0)) {
      EXPECT_EQ(loopback.protocol(), QAbstractSocket::IPv6Protocol) << "no IPv4 loopback";
      std::cout << "no IPv6 loopback on this system: the IPv6 burst is left out\n";
      continue;
    }
    Received.clear();
    for (int i = 0; i < kBurst; ++i) {
      const QByteArray bytes = QByteArray::number(i);
      ASSERT_EQ(peer.writeDatagram(bytes, loopback, Server.BoundPort()), bytes.size());
    }
    WaitReceived(kBurst);
    // Anything delivered twice would come now.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) {
      Server.WaitForDatagram(10'000);
      App.ProcessMessages();
    }
    ASSERT_EQ(Received.size(), static_cast<size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) {
      EXPECT_EQ(Received[static_cast<size_t>(i)].first, QByteArray::number(i));
      EXPECT_EQ(Received[static_cast<size_t>(i)].second, senderText);
    }
  }
}

TEST_F(UdpTest, ThePortIsBoundExclusively) {
  TIdUDPServer second;
  second.DefaultPort = Server.BoundPort();
  EXPECT_THROW(second.SetActive(true), Exception);
  EXPECT_FALSE(second.Active());
  // Not even a socket that asks to share the address gets it.
  QUdpSocket sharing;
  EXPECT_FALSE(sharing.bind(QHostAddress::AnyIPv4, Server.BoundPort(),
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
  // The first goes on undisturbed.
  SendToServer("still here");
  ASSERT_TRUE(WaitReceived(1));
}

TEST_F(UdpTest, WaitEndsAsSoonAsADatagramIsWaiting) {
  SendToServer("wake");
  QElapsedTimer timer;
  timer.start();
  Server.WaitForDatagram(2'000'000);
  EXPECT_LT(timer.elapsed(), 1000);
  App.ProcessMessages();
  ASSERT_EQ(Received.size(), 1u);
  // Nothing waiting: the full time is slept.
  timer.restart();
  Server.WaitForDatagram(30'000);
  EXPECT_GE(timer.elapsed(), 29);
}

TEST_F(UdpTest, AReadEventThatProcessesMessagesIsNotEnteredAgain) {
  int depth = 0;
  int deepest = 0;
  Server.OnUDPRead = [&](const TIdBytes& data, const QString&) {
    ++depth;
    deepest = std::max(deepest, depth);
    App.ProcessMessages();
    Keep(data, {});
    --depth;
  };
  for (int i = 0; i < 5; ++i) SendToServer(QByteArray::number(i));
  ASSERT_TRUE(WaitReceived(5));
  EXPECT_EQ(deepest, 1);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Received[static_cast<size_t>(i)].first, QByteArray::number(i));
}

TEST_F(UdpTest, AnExceptionInTheReadEventIsDroppedAndReceptionGoesOn) {
  Server.OnUDPRead = [this](const TIdBytes& data, const QString& peer) {
    if (data.size() == 1) throw Exception("dropped");
    Received.push_back({{}, peer});
  };
  SendToServer("x");
  SendToServer("after");
  ASSERT_TRUE(WaitReceived(1));
  EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(PlatformTest, ClientSendsOneDatagramAndReportsFailure) {
  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  TIdUDPClient client;
  client.Host = "127.0.0.1";
  client.Port = receiver.localPort();
  client.SendBuffer({1, 2, 3});
  ASSERT_TRUE(receiver.waitForReadyRead(2000));
  EXPECT_EQ(receiver.receiveDatagram().data(), QByteArray("\1\2\3", 3));

  // Every send goes to the Host of that moment.
  QUdpSocket other;
  if (other.bind(QHostAddress("127.0.0.2"), receiver.localPort())) {
    client.Host = "127.0.0.2";
    client.SendBuffer({4});
    ASSERT_TRUE(other.waitForReadyRead(2000));
    EXPECT_EQ(other.receiveDatagram().data(), QByteArray("\4", 1));
    client.Host = "127.0.0.1";
    client.SendBuffer({5});
    ASSERT_TRUE(receiver.waitForReadyRead(2000));
    EXPECT_EQ(receiver.receiveDatagram().data(), QByteArray("\5", 1));
    EXPECT_FALSE(other.hasPendingDatagrams());
  }

  client.Host = "no.such.host.invalid";
  EXPECT_THROW(client.SendBuffer({1}), Exception);
  // Larger than any UDP datagram can be.
  client.Host = "127.0.0.1";
  EXPECT_THROW(client.SendBuffer(TIdBytes(70000, 0)), Exception);
}

}  // namespace

namespace {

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
