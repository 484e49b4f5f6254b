// The UDP server and client: delivery, bursts, the exclusive port, the
// wait, and sends that fail.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <utility>
#include <vector>

#include "Exception.h"
#include "PlatformFixture.h"
#include "Udp.h"

namespace {

class UdpTest : public PlatformTest {
 protected:
  void SetUp() override {
    // Default read event: keeps each datagram with its sender; some tests replace it with their
    // own handler after SetUp.
    Server.OnUDPRead = [this](const TIdBytes& data, const QString& peer) { Keep(data, peer); };
    Server.SetActive(true);
    ASSERT_NE(Server.BoundPort(), 0);
  }
  void SendToServer(const QByteArray& bytes) {
    // writeDatagram returns the number of bytes written or -1, so comparing with the size fails
    // the test on an error or a partial send; an empty datagram must return 0.
    ASSERT_EQ(Peer.writeDatagram(bytes, QHostAddress::LocalHost, Server.BoundPort()), bytes.size());
  }
  void Keep(const TIdBytes& data, const QString& peer) {
    // Copies the event's bytes into a QByteArray, so that the kept datagram outlives the event's
    // buffer.
    Received.push_back({QByteArray(reinterpret_cast<const char*>(data.data()),
                                   static_cast<qsizetype>(data.size())),
                        peer});
  }
  // Loops until count datagrams are kept or about 3 s have passed. Each round waits up to 25000 on
  // the server, a time the wait test treats as microseconds, then calls ProcessMessages, which is
  // where these tests expect the read event to run.
  bool WaitReceived(size_t count) {
    QElapsedTimer timer;
    timer.start();
    while (Received.size() < count && timer.elapsed() < 3000) {
      Server.WaitForDatagram(25000);
      App.ProcessMessages();
    }
    // Returns whether the count was reached, so that callers can ASSERT on it and stop before
    // indexing Received.
    return Received.size() >= count;
  }

  TIdUDPServer Server;
  QUdpSocket Peer;
  std::vector<std::pair<QByteArray, QString>> Received;
};

// The zero-length datagram must still reach the event as an empty buffer, and the sender text is
// the bare address, with no port.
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

// All 200 are sent before any processing. One ProcessMessages must deliver some of them but not
// all, showing batching; then every one must arrive, in sending order.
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
  // Processing messages inside the event is what could deliver a datagram twice or out of order.
  Server.OnUDPRead = [this](const TIdBytes& data, const QString& peer) {
    Keep(data, peer);
    App.ProcessMessages();
  };
  constexpr int kBurst = 100;
  // The same burst, once over each loopback family; for IPv6 the sender text must be "::1".
  for (const auto& [loopback, senderText] :
       {std::pair{QHostAddress(QHostAddress::LocalHost), QStringLiteral("127.0.0.1")},
        std::pair{QHostAddress(QHostAddress::LocalHostIPv6), QStringLiteral("::1")}}) {
    SCOPED_TRACE(senderText.toStdString());
    QUdpSocket peer;
    // Binding the peer shows whether the family exists; only a missing IPv6 loopback may skip a
    // pass, a missing IPv4 one fails.
    if (!peer.bind(loopback, 0)) {
      EXPECT_EQ(loopback.protocol(), QAbstractSocket::IPv6Protocol) << "no IPv4 loopback";
      std::cout << "no IPv6 loopback on this system: the IPv6 burst is left out\n";
      continue;
    }
    // Cleared for each family, so that indices start at 0 for each burst.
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
    // Exactly kBurst rather than at least: a duplicate would show up as a larger size.
    ASSERT_EQ(Received.size(), static_cast<size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) {
      EXPECT_EQ(Received[static_cast<size_t>(i)].first, QByteArray::number(i));
      EXPECT_EQ(Received[static_cast<size_t>(i)].second, senderText);
    }
  }
}

// A second server on the bound port must throw and stay inactive.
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

// The wait ends early when a datagram is waiting (under 1 s of a 2 s budget) but delivers nothing
// itself; ProcessMessages does. With nothing waiting, 30000 µs must take at least 29 ms, leaving 1
// ms for timer rounding.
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

// depth counts how deeply the event is nested; deepest staying 1 proves the inner ProcessMessages
// never enters the event again, while all five still arrive in order.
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

// The one-byte datagram throws; it must not be shown to the user (Shown stays empty), and the
// later datagram must still be delivered, so only one entry is awaited.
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

// Uses the plain fixture: no server here, a Qt socket receives what the client sends.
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
    // The 5 must not also have gone to the earlier host.
    EXPECT_FALSE(other.hasPendingDatagrams());
  }

  // The .invalid top-level domain is reserved and never resolves, so the send must throw.
  client.Host = "no.such.host.invalid";
  EXPECT_THROW(client.SendBuffer({1}), Exception);
  // Larger than any UDP datagram can be.
  client.Host = "127.0.0.1";
  EXPECT_THROW(client.SendBuffer(TIdBytes(70000, 0)), Exception);
}

}  // namespace
