// Times the transfer of the built-in image through the real window against
// the simulated device on loopback, twice in one run: with waits whose sleeps
// end when a datagram arrives, and with plain fixed 25 ms sleeps.
//
// A record's time is the gap between the device's receipt of it and of the
// next record: the round trip of its acknowledgement plus the window's own
// work for the record. The last record, which the device does not answer,
// has none.
//
// In the fixed-sleep loop a record is either caught by the look before the
// first sleep, when the device answers faster than one message processing,
// or takes a whole sleep; its median flips between the two, so the mean is
// printed as well, the share of records that took under a millisecond, and
// the median of those the loop slept for.
//
// Usage: zq-bench-transfer [--hidden]
//   --hidden  leaves the window unshown, which takes painting out of the figures

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "Application.h"
#include "SimDevice.h"
#include "UnitMacSetUpdate.h"

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// Any words serve, as long as the window and the device share them.
constexpr FixedKeyWords kBenchKeyWords{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u};
constexpr int kTimingBase = 225;
constexpr double kTargetMedianMs = 0.1;
constexpr double kTargetSpeedUp = 100.0;

struct Result {
  bool succeeded = false;
  size_t sends = 0;
  Milliseconds total{};
  Milliseconds median{};
  Milliseconds mean{};
  Milliseconds slowest{};
  double underOneMs = 0;       // share of records
  Milliseconds sleptMedian{};  // of the records that took a millisecond or more
};

Result TransferBuiltInImage(bool wakeOnDatagram, bool shown) {
  FormSettings settings;
  settings.KeyWords = kBenchKeyWords;
  settings.ServerPort = 0;
  TFormMacSet form(settings);
  if (shown) form.show();
  Application().Guard([&form] { form.FormShow(&form); });
  form.ui.TrackBarBLReady->SetPosition(0);
  form.ui.EditIP->SetText(QStringLiteral("127.0.0.1"));
  form.ui.Edit2->SetText(QStringLiteral("0A"));
  form.ui.Edit3->SetText(QStringLiteral("1B"));
  form.ui.Edit4->SetText(QStringLiteral("2C"));
  form.AckTimingBase = kTimingBase;
  form.WakeOnDatagram = wakeOnDatagram;

  simdevice::SimDeviceConfig config;
  config.keyWords = kBenchKeyWords;
  config.toolPort = form.IdUDPServer1->BoundPort();
  simdevice::SimDevice device(config);
  form.IdUDPClient1->Port = device.Port();

  const auto start = std::chrono::steady_clock::now();
  Application().Guard([&form] { form.ButtonSendArmApplikationClick(&form); });
  const auto end = std::chrono::steady_clock::now();
  device.Stop();

  Result result;
  const QStringList log = form.ui.ListBox2->Items().Lines();
  result.succeeded = !log.isEmpty() && log.last() == QStringLiteral("update finished");
  result.total = end - start;
  const std::vector<simdevice::ReceivedRecord> records = device.Records();
  result.sends = records.size();
  std::vector<Milliseconds> perRecord;
  for (size_t i = 1; i < records.size(); ++i) {
    perRecord.push_back(records[i].receivedAt - records[i - 1].receivedAt);
  }
  if (!perRecord.empty()) {
    std::ranges::sort(perRecord);
    result.median = perRecord[perRecord.size() / 2];
    result.slowest = perRecord.back();
    const auto count = static_cast<double>(perRecord.size());
    result.mean = std::accumulate(perRecord.begin(), perRecord.end(), Milliseconds{}) / count;
    const auto fast = std::ranges::count_if(
        perRecord, [](Milliseconds time) { return time < std::chrono::milliseconds(1); });
    result.underOneMs = static_cast<double>(fast) / count;
    const auto slept = std::ranges::find_if(
        perRecord, [](Milliseconds time) { return time >= std::chrono::milliseconds(1); });
    if (slept != perRecord.end()) result.sleptMedian = *(slept + (perRecord.end() - slept) / 2);
  }
  return result;
}

void Print(const char* name, const Result& result) {
  std::printf("%s %s, %zu sends, total %.1f ms\n", name, result.succeeded ? "succeeded" : "FAILED",
              result.sends, result.total.count());
  std::printf(
      "  per acknowledged record: median %.4f ms, mean %.4f ms, slowest %.3f ms, "
      "%.0f%% under 1 ms\n",
      result.median.count(), result.mean.count(), result.slowest.count(),
      100.0 * result.underOneMs);
}

double Ratio(Milliseconds slower, Milliseconds faster) {
  return faster.count() > 0 ? slower / faster : 0.0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  TApplication application;
  application.SetExceptionDisplay(
      [](const QString& message) { std::fprintf(stderr, "exception: %s\n", qPrintable(message)); });
  // The window deletes and writes output.txt in its working directory.
  QTemporaryDir workDir;
  if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
    std::fprintf(stderr, "cannot enter a temporary directory\n");
    return 1;
  }

  const bool shown = !(argc > 1 && std::strcmp(argv[1], "--hidden") == 0);
  const Result waking = TransferBuiltInImage(true, shown);
  const Result fixed = TransferBuiltInImage(false, shown);
  std::printf("Built-in image, timing base %d ms, bootloader wait 0 s, loopback, window %s\n",
              kTimingBase, shown ? "shown" : "hidden");
  Print("Sleeps that wake on a datagram:", waking);
  Print("Fixed 25 ms sleeps:", fixed);
  const double medianRatio = Ratio(fixed.median, waking.median);
  std::printf(
      "Faster by: median %.0fx, mean %.0fx, total %.1fx (both totals include the 236 ms "
      "wait of the unanswered last record)\n",
      medianRatio, Ratio(fixed.mean, waking.mean), Ratio(fixed.total, waking.total));
  // On loopback the device may answer before the fixed loop's first look;
  // the records it did sleep for show what waiting costs it.
  const double sleptRatio = Ratio(fixed.sleptMedian, waking.median);
  std::printf("Records the fixed loop slept for: %.0f%%, median %.2f ms, %.0fx the waking median\n",
              100.0 * (1.0 - fixed.underOneMs), fixed.sleptMedian.count(), sleptRatio);
  std::printf("Target median <= %.1f ms per record: %s\n", kTargetMedianMs,
              waking.median.count() <= kTargetMedianMs ? "met" : "MISSED");
  std::printf("Target >= %.0fx faster than a fixed sleep where it sleeps: %s\n", kTargetSpeedUp,
              sleptRatio >= kTargetSpeedUp ? "met" : "MISSED");
  return waking.succeeded && fixed.succeeded ? 0 : 1;
}
