// The two commands that start a transfer.
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "Application.h"
#include "Exception.h"
#include "SysUtils.h"
#include "UnitMacSetUpdate.h"

namespace {

// The image buffer holds this much beyond the image; the transfer is given
// the image's size and never reads it.
constexpr size_t kBufferSlack = 100;

// A file is read in chunks of this size, messages, and so a quit, being
// processed between them: a large file would hold the window for seconds.
constexpr size_t kReadChunk = size_t{1} << 20;

// Holds both update buttons disabled while a command runs, so that no click
// starts a second transfer inside the first one's wait, and hides the
// progress bars however the command ends, an exception included; greetings
// are shut out while ProgressBar1 shows.
class CommandScope {
 public:
  explicit CommandScope(Ui::TFormMacSet& ui) : Form(ui) { SetButtonsEnabled(false); }
  ~CommandScope() {
    Form.ProgressBar1->SetVisible(false);
    Form.ProgressBar2->SetVisible(false);
    SetButtonsEnabled(true);
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  void SetButtonsEnabled(bool enabled) {
    Form.ButtonSendArmApplikation->setEnabled(enabled);
    Form.Button3->setEnabled(enabled);
  }

  Ui::TFormMacSet& Form;
};

// Runs a transfer; one ended by an error (a host that does not resolve, a
// send the system refuses) has failed. The error goes on to the display, but
// the log, and so a save while the box is open, holds the verdict first.
template <class Transfer>
auto LoggingFailure(TStrings& log, Transfer&& transfer) {
  try {
    return std::forward<Transfer>(transfer)();
  } catch (...) {
    log.Add(QStringLiteral("Update failed"));
    throw;
  }
}

// Reads the whole of file, opened by OpenRegularFileForReading from
// fileName and of fileSize bytes, into a buffer of that size and
// kBufferSlack more, in pieces, processing messages between them. The
// buffer is reserved at once but filled piece by piece, so that a quit
// waits for one piece only, not for the whole size to be zeroed. Nothing
// when the quit was taken; throws Exception, naming the file, when the file
// is too large for an image, the memory too small, the read fails or the
// bytes are not fileSize.
std::optional<std::vector<uint8_t>> ReadImageFileInPieces(QFile& file, const QString& fileName,
                                                          qint64 fileSize) {
  // The image size is 32 bits wide; a larger file is no image of ours.
  if (fileSize > std::numeric_limits<uint32_t>::max()) {
    throw Exception(
        QStringLiteral("Cannot send \"%1\": it is too large for an image (%2 bytes, at most %3)")
            .arg(fileName)
            .arg(fileSize)
            .arg(std::numeric_limits<uint32_t>::max()));
  }
  const auto size = static_cast<size_t>(std::max<qint64>(fileSize, 0));
  std::vector<uint8_t> buffer;
  try {
    buffer.reserve(size + kBufferSlack);
  } catch (const std::bad_alloc&) {
    throw Exception(
        QStringLiteral("Not enough memory to read \"%1\" (%2 bytes)").arg(fileName).arg(fileSize));
  }
  // One byte more than the size shows a file that reads longer than it is
  // said to be; the slack holds it.
  const size_t wanted = size + 1;
  while (buffer.size() < wanted) {
    const size_t filled = buffer.size();
    buffer.resize(filled + std::min(kReadChunk, wanted - filled));
    // On the descriptor itself, non-blocking: a read that would wait fails
    // at once, and the reason is the system's own.
    ssize_t got = 0;
    do {
      got = ::read(file.handle(), buffer.data() + filled, buffer.size() - filled);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      throw Exception(QStringLiteral("Cannot read \"%1\": %2")
                          .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    }
    buffer.resize(filled + static_cast<size_t>(got));
    if (got == 0) break;
    Application().ProcessMessages();
    if (Application().Terminated()) return std::nullopt;
  }
  if (buffer.size() != size) {
    throw Exception(
        QStringLiteral("Cannot send \"%1\": it does not read as its stated size (%2 bytes)")
            .arg(fileName)
            .arg(fileSize));
  }
  buffer.resize(size + kBufferSlack);
  return buffer;
}

}  // namespace

void TFormMacSet::ButtonSendArmApplikationClick(QObject* /*Sender*/) {
  const CommandScope scope(ui);
  ConnectionEstablished = false;
  ui.Memo1->Clear();
  ui.Label10->Tag = 0;
  ui.ProgressBar2->SetVisible(true);
  const QString macText = TargetMacText();
  TStrings& log = ui.ListBox2->Items();
  log.Add(QStringLiteral("connecting..."));
  const QString ipText = ui.EditIP->Text();
  if (LoggingFailure(log, [&] {
        return TransferFirmwareResource(ipText, macText, FirmwareResourceId, AckTimingBase);
      })) {
    log.Add(QStringLiteral("Firmware transfered"));
    log.Add(QStringLiteral("update finished"));
    ui.Label10->SetVisible(false);
  } else {
    log.Add(QStringLiteral("Update failed"));
  }
}

bool TFormMacSet::TransferFirmwareResource(const QString& ipText, const QString& macText,
                                           int resourceId, int timingBase) {
  ui.Label8->SetCaption(ipText);
  ui.ProgressBar1->SetPosition(0);
  ui.ProgressBar1->SetVisible(true);
  bool success = true;

  // The resource number is a 16-bit identifier.
  QFile resource(QStringLiteral(":/rcdata/%1").arg(static_cast<uint16_t>(resourceId)));
  if (resource.open(QIODevice::ReadOnly)) {
    const auto size = static_cast<size_t>(resource.size());
    std::vector<uint8_t> buffer(size + kBufferSlack);
    const qint64 bytesRead =
        resource.read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(size));
    if (bytesRead == static_cast<qint64>(size)) {
      TransferImage(std::span<const uint8_t>(buffer).first(size), timingBase, macText, ipText,
                    success);
    } else {
      success = false;
    }
  } else {
    // Nothing to send is no update.
    success = false;
  }

  ui.ProgressBar1->SetVisible(false);
  return success;
}

void TFormMacSet::Button3Click(QObject* /*Sender*/) {
  const CommandScope scope(ui);
  ConnectionEstablished = false;
  ui.ProgressBar1->SetPosition(0);
  ui.ProgressBar1->SetVisible(true);
  const QString macText = TargetMacText();
  const QString ipText = ui.EditIP->Text();
  ui.Label8->SetCaption(ipText);
  bool success = true;

  if (!OpenDialog1->Execute()) return;
  const QString fileName = OpenDialog1->FileName();
  QFile file(fileName);
  OpenRegularFileForReading(file);

  TStrings& log = ui.ListBox2->Items();
  const qint64 fileSize = file.size();
  log.Add(QString::number(fileSize));
  LoggingFailure(log, [&] {
    const std::optional<std::vector<uint8_t>> buffer =
        ReadImageFileInPieces(file, fileName, fileSize);
    // The quit ends the command: nothing is sent.
    if (!buffer) {
      success = false;
      return;
    }
    log.Add(QStringLiteral("ok"));
    TransferImage(std::span<const uint8_t>(*buffer).first(static_cast<size_t>(fileSize)),
                  AckTimingBase, macText, ipText, success);
  });
  log.Add(success ? QStringLiteral("App transfered") : QStringLiteral("Update failed"));
}
