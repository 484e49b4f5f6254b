#include "Udp.h"

#include <poll.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Application.h"
#include "Exception.h"

TIdUDPClient::TIdUDPClient(QObject* parent)
    : QObject(parent), Socket(std::make_unique<QUdpSocket>()) {}

TIdUDPClient::~TIdUDPClient() = default;

void TIdUDPClient::SendBuffer(const TIdBytes& buffer) {
  // An address text is read once, not for every datagram; a name is looked
  // up on every send, as it may have moved.
  if (Host != ParsedHost) {
    ParsedHost = Host;
    ParsedAddress = QHostAddress();
    ParsedAddress.setAddress(Host);
  }
  QHostAddress address = ParsedAddress;
  if (address.isNull()) {
    const QHostInfo info = QHostInfo::fromName(Host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
      throw Exception(QStringLiteral("Host \"%1\" not found: %2").arg(Host, info.errorString()));
    }
    address = info.addresses().constFirst();
  }
  const auto size = static_cast<qint64>(buffer.size());
  errno = 0;
  const qint64 sent =
      Socket->writeDatagram(reinterpret_cast<const char*>(buffer.data()), size, address, Port);
  if (sent != size) {
    // The toolkit's text may be a bare "Unable to send a message"; the
    // system's own reason says why.
    const int reason = errno;
    QString message = QStringLiteral("Cannot send to %1 port %2: %3")
                          .arg(Host)
                          .arg(Port)
                          .arg(Socket->errorString());
    if (reason != 0)
      message += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(strerror(reason)));
    throw Exception(message);
  }
}

namespace {
constexpr int kBatch = 32;
// The largest UDP payload: every datagram reaches the read event whole.
constexpr size_t kLargestDatagram = 65536;
}  // namespace

struct TIdUDPServer::Binding {
  QUdpSocket Socket;
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(kLargestDatagram);
  bool Delivering = false;
  // Datagrams may be waiting that no readyRead will announce again: one
  // arrived while the read event ran, or a batch was cut short.
  bool MaybePending = false;
};

TIdUDPServer::TIdUDPServer(QObject* parent) : QObject(parent) {}

TIdUDPServer::~TIdUDPServer() { SetActive(false); }

void TIdUDPServer::SetActive(bool active) {
  if (!active) {
    if (!Sockets.empty()) Application().UnregisterServer(this);
    Sockets.clear();
    return;
  }
  if (Active()) return;

  auto v4 = std::make_unique<Binding>();
  // DontShareAddress: no SO_REUSEADDR (Qt's default here too, but stated
  // rather than left to the platform), and an exclusive bind where the
  // system has one. Another socket then cannot bind the port beside ours,
  // not even one that asks to share it, and take the device's replies.
  if (!v4->Socket.bind(QHostAddress::AnyIPv4, DefaultPort, QAbstractSocket::DontShareAddress)) {
    throw Exception(QStringLiteral("Could not bind UDP port %1: %2")
                        .arg(DefaultPort)
                        .arg(v4->Socket.errorString()));
  }
  const uint16_t port = v4->Socket.localPort();
  Sockets.push_back(std::move(v4));
  auto v6 = std::make_unique<Binding>();
  if (v6->Socket.bind(QHostAddress::AnyIPv6, port, QAbstractSocket::DontShareAddress)) {
    Sockets.push_back(std::move(v6));
  }
  for (auto& binding : Sockets) {
    Binding* b = binding.get();
    connect(&b->Socket, &QUdpSocket::readyRead, this, [this, b] {
      b->MaybePending = true;
      Deliver(*b);
    });
  }
  Application().RegisterServer(this);
}

uint16_t TIdUDPServer::BoundPort() const {
  return Sockets.empty() ? 0 : Sockets.front()->Socket.localPort();
}

void TIdUDPServer::WaitForDatagram(long timeoutMicroseconds) const {
  std::vector<pollfd> fds;
  for (const auto& binding : Sockets) {
    if (binding->Delivering) continue;
    fds.push_back({static_cast<int>(binding->Socket.socketDescriptor()), POLLIN, 0});
  }
  const timespec timeout{timeoutMicroseconds / 1000000, (timeoutMicroseconds % 1000000) * 1000};
  ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

void TIdUDPServer::DeliverUnannounced() {
  for (std::size_t i = 0; i < Sockets.size(); ++i) {
    if (Sockets[i]->MaybePending) Deliver(*Sockets[i]);
  }
}

void TIdUDPServer::Deliver(Binding& binding) {
  if (binding.Delivering) return;
  binding.Delivering = true;
  // A bounded batch, so that a flood of datagrams cannot hold off timers and
  // paints; the rest are taken on the next pass.
  int taken = 0;
  for (; taken < kBatch && binding.Socket.hasPendingDatagrams(); ++taken) {
    // Into a buffer of the largest size, so that no look at the datagram's
    // size comes first; the read event gets a copy of exactly its bytes.
    QHostAddress sender;
    const qint64 size =
        binding.Socket.readDatagram(reinterpret_cast<char*>(binding.Buffer.data()),
                                    static_cast<qint64>(binding.Buffer.size()), &sender);
    if (size < 0) continue;
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    if (isV4) sender = QHostAddress(v4);
    const TIdBytes data(binding.Buffer.begin(),
                        binding.Buffer.begin() + static_cast<std::ptrdiff_t>(size));
    if (!OnUDPRead) continue;
    // An exception in the read event ends the handling of that datagram
    // only; reception goes on and nothing is shown.
    try {
      OnUDPRead(data, sender.toString());
    } catch (...) {
    }
    // The handler may have closed the server.
    if (Sockets.empty()) return;
  }
  binding.MaybePending = taken == kBatch;
  binding.Delivering = false;
}
