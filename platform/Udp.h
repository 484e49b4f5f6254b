#pragma once
// UDP client and server of the platform layer, on QUdpSocket.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QUdpSocket;

using TIdBytes = std::vector<uint8_t>;

// Sends datagrams to Host:Port from a port the system chooses.
class TIdUDPClient : public QObject {
  Q_OBJECT

 public:
  explicit TIdUDPClient(QObject* parent = nullptr);
  ~TIdUDPClient() override;

  // Sends buffer as exactly one datagram to Host:Port. Host is an address
  // text, or a name that is looked up. Throws Exception when the datagram
  // cannot be sent.
  void SendBuffer(const TIdBytes& buffer);

  QString Host;
  uint16_t Port = 0;
  int Tag = 0;

 private:
  std::unique_ptr<QUdpSocket> Socket;
  // Host as last read: the text, and its address (null when it is a name).
  QString ParsedHost;
  QHostAddress ParsedAddress;
};

// Receives datagrams on DefaultPort of every local IPv4 address and, where
// the system has IPv6, of every local IPv6 address; both bound exclusively.
// Each datagram is handed to OnUDPRead on the owning thread, one at a time,
// with the sender's address text (plain dotted text for an IPv4 sender).
class TIdUDPServer : public QObject {
  Q_OBJECT

 public:
  using ReadEvent = std::function<void(const TIdBytes& data, const QString& peerIp)>;

  explicit TIdUDPServer(QObject* parent = nullptr);
  ~TIdUDPServer() override;

  // Binds (true) or closes (false). Throws Exception when the IPv4 port
  // cannot be bound; an IPv6 binding that the system refuses is left out.
  void SetActive(bool active);
  bool Active() const { return !Sockets.empty(); }
  // The port actually bound (DefaultPort, or the system's choice for 0).
  uint16_t BoundPort() const;

  // Returns once a datagram is waiting at one of the bindings or after
  // timeoutMicroseconds, whichever comes first.
  void WaitForDatagram(long timeoutMicroseconds) const;

  // Hands to OnUDPRead, a bounded batch per binding, the datagrams that the
  // event loop will not announce again: one that arrived while the binding's
  // read event ran, or the rest of a batch. The event loop announces every
  // other datagram itself (a binding's readyRead), so message processing
  // needs no more than this, and spares a system call per binding each time.
  // A binding whose read event is running is skipped, so a handler that
  // processes messages is never entered again for the same binding.
  void DeliverUnannounced();

  uint16_t DefaultPort = 0;
  ReadEvent OnUDPRead;
  int Tag = 0;

 private:
  struct Binding;
  void Deliver(Binding& binding);

  std::vector<std::unique_ptr<Binding>> Sockets;
};
