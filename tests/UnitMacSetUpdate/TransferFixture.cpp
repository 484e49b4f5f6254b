/*
 * Sets up a started window that is ready to transfer, then lets a test put a simulated device on
 * loopback that answers the window's server port, with the client pointed at the device. Helpers
 * read back the pn of every record the device took, the log without its start-up line, and the
 * state of bars and buttons. Free functions build images of a known layout and the expected
 * records and log lines that tests compare against.
 */
#include "TransferFixture.h"

#include <QFile>
#include <string_view>

void TransferFixture::SetUp() {
  FormFixture::SetUp();
  // Start runs the show handler, which sets the track bar and timing, so these overrides must come
  // after it. Edit2 to Edit4 complete Label1's prefix into kTargetMac.
  Start();
  Form->AckTimingBase = kPromptTimingBase;
  Form->ui.TrackBarBLReady->SetPosition(0);
  Form->ui.EditIP->SetText(QStringLiteral("127.0.0.1"));
  Form->ui.Edit2->SetText(QStringLiteral("0A"));
  Form->ui.Edit3->SetText(QStringLiteral("1B"));
  Form->ui.Edit4->SetText(QStringLiteral("2C"));
}

void TransferFixture::TearDown() {
  // Before the window goes, so that no script posts to it any more.
  Device.reset();
  FormFixture::TearDown();
}

// The device answers toolPort, the port the window's server is bound to, and the client sends to
// the device's port. A script is reached through ScriptDevice, an atomic that the device's thread
// reads, so it runs only once a device has been stored.
simdevice::SimDevice& TransferFixture::StartDevice(const simdevice::Behaviour& behaviour,
                                                   DeviceScript script) {
  simdevice::SimDeviceConfig config;
  config.keyWords = Settings.KeyWords;
  config.toolPort = Form->IdUDPServer1->BoundPort();
  config.behaviour = behaviour;
  if (script) {
    config.onRecord = [this, script = std::move(script)](const simdevice::ReceivedRecord& record) {
      if (simdevice::SimDevice* device = ScriptDevice.load()) script(*device, record);
    };
  }
  Device = std::make_unique<simdevice::SimDevice>(config);
  ScriptDevice.store(Device.get());
  Form->IdUDPClient1->Port = Device->Port();
  return *Device;
}

void TransferFixture::Post(std::function<void()> action) {
  // A queued connection runs the action in the window's event loop at its next processing, not
  // during this call.
  QMetaObject::invokeMethod(Form.get(), std::move(action), Qt::QueuedConnection);
}

// Resends are included, so a record sent twice appears twice. With no device the result is empty.
std::vector<uint16_t> TransferFixture::ReceivedPns() const {
  std::vector<uint16_t> pns;
  if (!Device) return pns;
  for (const simdevice::ReceivedRecord& record : Device->Records()) {
    pns.push_back(RecordAckValues(record.data).pn);
  }
  return pns;
}

QStringList TransferFixture::CommandLog() const {
  QStringList lines = Log();
  // Removes only a leading "Release Ok"; any other log is returned unchanged.
  if (!lines.isEmpty() && lines.front() == QStringLiteral("Release Ok")) lines.removeFirst();
  return lines;
}

bool TransferFixture::BarsHidden() const {
  return !Form->ui.ProgressBar1->Visible() && !Form->ui.ProgressBar2->Visible();
}

bool TransferFixture::ButtonsEnabled() const {
  return Form->ui.ButtonSendArmApplikation->isEnabled() && Form->ui.Button3->isEnabled();
}

// Reads the resource that FirmwareResourceId 1001 selects. If it cannot be opened, the result is
// an empty image.
std::vector<uint8_t> BuiltInImage() {
  QFile file(QStringLiteral(":/rcdata/1001"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

// Records lie back to back at a fixed size from kFirstRecord, so record 2 starts at kFirstRecord +
// 2 * kRecordSize.
size_t RecordPosition(size_t index) { return image::kFirstRecord + index * image::kRecordSize; }

size_t DataPosition(size_t index, size_t offset) {
  return RecordPosition(index) + image::kRecordHeader + offset;
}

std::vector<uint8_t> MakeImage(size_t records, bool endMark) {
  // Each record is a tag, then the data size high byte first, then the data; pn and lpn are stored
  // low byte first. With records 0, lastPn is 0 rather than wrapping; with 8 records pn runs 0 to
  // 7 and lpn is 7. The filler differs per record, so a record sent in the wrong place shows.
  std::vector<uint8_t> bytes{image::kMagic, 0x77};
  const auto lastPn = static_cast<uint16_t>(records == 0 ? 0 : records - 1);
  for (size_t index = 0; index < records; ++index) {
    bytes.push_back(image::kRecordTag);
    bytes.push_back(static_cast<uint8_t>(image::kRecordDataSize >> 8));
    bytes.push_back(static_cast<uint8_t>(image::kRecordDataSize & 0xFF));
    RecordData data{};
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + index * 31);
    data[image::kAc] = 2;
    data[image::kBlv] = kTestBlv;
    // Not the target's MAC, so that a missing patch shows.
    for (size_t i = 0; i < kMacTextLength; ++i) data[image::kMacText + i] = '?';
    data[image::kPn] = static_cast<uint8_t>(index & 0xFF);
    data[image::kPn + 1] = static_cast<uint8_t>(index >> 8);
    data[image::kLpn] = static_cast<uint8_t>(lastPn & 0xFF);
    data[image::kLpn + 1] = static_cast<uint8_t>(lastPn >> 8);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  if (endMark) {
    bytes.push_back(image::kEndMark);
    // What follows the end mark is never read, even when it looks like a record.
    bytes.insert(bytes.end(), {image::kRecordTag, 0x01, 0x18});
  }
  return bytes;
}

RecordData ExpectedRecord(std::span<const uint8_t> image, size_t index) {
  ImageRecord record;
  // A position that holds no record gives all-zero data, which will not match a received record.
  if (ReadImageRecord(image, RecordPosition(index), record) != RecordOutcome::Record) return {};
  PatchRecordMac(record.data, kTargetMac);
  return record.data;
}

// Prints the values in decimal: ac 1, blv 0x13, pn 0, lpn 457 give "timeout (1 19 0 457)".
QString TimeoutLine(const AckValues& values) {
  return QStringLiteral("timeout (%1 %2 %3 %4)")
      .arg(values.ac)
      .arg(values.blv)
      .arg(values.pn)
      .arg(values.lpn);
}

// RetryLine(3) gives "retry 3 of 8".
QString RetryLine(int count) { return QStringLiteral("retry %1 of 8").arg(count); }
