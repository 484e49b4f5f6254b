#pragma once
// A window with the prompt timing base, no bootloader wait, the MAC fields
// filled in and the IP field on 127.0.0.1, and a simulated device on loopback
// that answers the window's port.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "FormFixture.h"
#include "SimDevice.h"

// Readable failures for logs and captions.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// The fixture's base, for cases in which every record that wants an answer
// gets one: from the sixth record on a record waits 1050 ms, which a loaded
// machine (sanitizers, the suite run side by side, busy cores) does not turn
// into a time-out. It costs time only where a final record goes unanswered.
inline constexpr int kPromptTimingBase = 1000;
// The tool's own base, for cases that leave sends unanswered on purpose and
// so wait them out: from the sixth record on a record waits 236 ms.
inline constexpr int kTestTimingBase = 225;
// For cases that wait out records that get no answer anyway: 128 ms for the
// first record, 10 ms from the sixth on.
inline constexpr int kShortTimingBase = 10;
inline constexpr std::u16string_view kTargetMac = u"5E:A2:9C:0A:1B:2C";
inline constexpr uint8_t kTestBlv = 0x13;
inline QString TargetMac() { return QStringView(kTargetMac).toString(); }

// Runs on the device's thread after each record it took.
using DeviceScript =
    std::function<void(simdevice::SimDevice& device, const simdevice::ReceivedRecord& record)>;

class TransferFixture : public FormFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  simdevice::SimDevice& StartDevice(const simdevice::Behaviour& behaviour = {},
                                    DeviceScript script = {});
  // Runs action on the window's thread at its next message processing; safe
  // from any thread.
  void Post(std::function<void()> action);

  // pn of every record the device took, in order.
  std::vector<uint16_t> ReceivedPns() const;
  // The log without the start-up line.
  QStringList CommandLog() const;
  bool BarsHidden() const;
  bool ButtonsEnabled() const;

  std::unique_ptr<simdevice::SimDevice> Device;

 private:
  std::atomic<simdevice::SimDevice*> ScriptDevice{nullptr};
};

// The image built into the tool.
std::vector<uint8_t> BuiltInImage();

// A well-formed image: magic, a second byte, `records` records with ac 2,
// blv 0x13, pn counting from 0, lpn the last pn and filler data, then the end
// mark and three trailing bytes, or with endMark false nothing after the last
// record.
std::vector<uint8_t> MakeImage(size_t records, bool endMark = true);
// Offset of the tag of record `index`.
size_t RecordPosition(size_t index);
// Offset of data byte `offset` of record `index`.
size_t DataPosition(size_t index, size_t offset);

// Record `index` of image with the target MAC written in: what the device
// must get.
RecordData ExpectedRecord(std::span<const uint8_t> image, size_t index);

QString TimeoutLine(const AckValues& values);
QString RetryLine(int count);
