// Times the transfer of the built-in image through the real window against
// the simulated device on 127.0.0.1. Each figure stands beside a reference
// measured in the same run, the two taking turns, so that the ratio holds on
// a loaded machine where absolute times do not:
//
// - A device that answers at once: the window's waits that wake on a
//   datagram against a bare stop-and-wait loop of the same datagram sizes on
//   raw sockets, the most that this machine's loopback allows. Target: the
//   median per acknowledged record within 4x of the bare loop's.
// - A device that answers 1 ms late, as a real one does while it writes
//   flash: the waking waits against a bare stop-and-wait loop of the same
//   records on raw sockets against the same simulated device, which sleeps
//   in poll until a datagram wakes it, as the window's waits do; both the
//   median per record and the whole update, from the first record's receipt
//   to the last one's. Target: the whole update within 1.05x of the bare
//   loop's. Beside them, plain fixed 25 ms sleeps, which then sleep for
//   every record.
// - The device that answers at once, with a flood of junk and greetings
//   arriving during the update: the median against the one without the
//   flood, and the longest time a zero-interval timer had to wait.
//
// A record's time is the gap between the receipts of it and of the next
// record at the device: the round trip of its acknowledgement plus the
// sender's own work for the record. The last record, which the device does
// not answer, has none.
//
// Usage: zq-bench-transfer [--hidden] [--runs N]
//   --hidden  leaves the window unshown, which takes painting out of the figures
//   --runs N  how many times each comparison runs (default 5)

#include <poll.h>
#include <sys/socket.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Application.h"
#include "Loopback.h"
#include "SimDevice.h"
#include "UnitMacSetUpdate.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Any words serve, as long as the window and the device share them.
constexpr FixedKeyWords kBenchKeyWords{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u};
constexpr int kTimingBase = 225;
constexpr double kTargetRatio = 4.0;
constexpr auto kLateDevice = 1ms;
constexpr double kLateTargetRatio = 1.05;
// The device restarts after a record with this ac instead of answering it.
constexpr uint8_t kFinalRecordAc = 3;
// The MAC that the window's fields give, as its records carry it.
constexpr std::u16string_view kBenchMacText = u"5E:A2:9C:0A:1B:2C";
// A bounded flood that outlasts the update: 20,000 datagrams in 3 s.
constexpr size_t kFloodDatagrams = 20000;
constexpr auto kFloodDuration = 3000ms;
// Every wait of the bare loop; far longer than any loopback round trip.
constexpr auto kBareLoopTimeout = 1s;

Milliseconds Median(std::vector<Milliseconds> values) {
  if (values.empty()) return {};
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The gaps between consecutive receipts.
std::vector<Milliseconds> Gaps(const std::vector<Clock::time_point>& receipts) {
  std::vector<Milliseconds> gaps;
  for (size_t i = 1; i < receipts.size(); ++i) gaps.push_back(receipts[i] - receipts[i - 1]);
  return gaps;
}

// From the first receipt to the last.
Milliseconds Span(const std::vector<Clock::time_point>& receipts) {
  if (receipts.size() < 2) return {};
  return receipts.back() - receipts.front();
}

Milliseconds Longest(const std::vector<Milliseconds>& values) {
  if (values.empty()) return {};
  return *std::ranges::max_element(values);
}

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::ranges::sort(values);
  return {values.front(), values[values.size() / 2], values.back()};
}

std::vector<double> InMs(const std::vector<Milliseconds>& values) {
  std::vector<double> numbers;
  for (const Milliseconds value : values) numbers.push_back(value.count());
  return numbers;
}

std::vector<double> Ratios(const std::vector<Milliseconds>& slower,
                           const std::vector<Milliseconds>& faster) {
  std::vector<double> ratios;
  for (size_t i = 0; i < slower.size() && i < faster.size(); ++i) {
    ratios.push_back(faster[i].count() > 0 ? slower[i] / faster[i] : 0.0);
  }
  return ratios;
}

// A blocking socket on 127.0.0.1 whose receptions give up after
// kBareLoopTimeout.
class BareSocket {
 public:
  BareSocket() : BareSocket(simdevice::BindLoopback(0, simdevice::Blocking::Yes)) {}

  uint16_t Port() const { return port_; }
  bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    return simdevice::SendToLoopback(fd_.Get(), port, bytes);
  }
  // The size of the datagram received, or nullopt after the timeout.
  std::optional<size_t> Receive(std::vector<uint8_t>& buffer) const {
    const ssize_t size = recv(fd_.Get(), buffer.data(), buffer.size(), 0);
    if (size < 0) return std::nullopt;
    return static_cast<size_t>(size);
  }

 private:
  explicit BareSocket(std::pair<simdevice::UniqueFd, uint16_t> bound)
      : fd_(std::move(bound.first)), port_(bound.second) {
    const timeval timeout{static_cast<time_t>(std::chrono::seconds(kBareLoopTimeout).count()), 0};
    if (setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
      throw std::system_error(errno, std::generic_category(), "SO_RCVTIMEO");
    }
  }

  simdevice::UniqueFd fd_;
  uint16_t port_;
};

// A sender and an answering thread that pass datagrams of a record's and an
// acknowledgement's size and do nothing else. The median per answered
// record, or nullopt when a datagram was lost. Throws std::system_error when
// a socket cannot be set up.
std::optional<Milliseconds> BareStopAndWait(size_t records) {
  const MacBytes mac{};
  const std::vector<uint8_t> record =
      BuildCommandDatagram(kRecordCommand, RecordData{}, mac, kBenchKeyWords);
  const std::vector<uint8_t> reply = BuildAckDatagram(AckValues{}, mac, kBenchKeyWords);
  const BareSocket sender;
  const BareSocket answerer;

  std::vector<Clock::time_point> receipts;
  receipts.reserve(records);
  std::thread answering([&] {
    std::vector<uint8_t> buffer(record.size() + 1);
    while (receipts.size() < records && answerer.Receive(buffer) == record.size()) {
      receipts.push_back(Clock::now());
      if (receipts.size() < records && !answerer.SendTo(sender.Port(), reply)) return;
    }
  });
  std::vector<uint8_t> buffer(reply.size() + 1);
  bool complete = true;
  for (size_t i = 0; i < records && complete; ++i) {
    complete = sender.SendTo(answerer.Port(), record) &&
               (i + 1 == records || sender.Receive(buffer) == reply.size());
  }
  answering.join();
  if (!complete || receipts.size() != records) return std::nullopt;
  return Median(Gaps(receipts));
}

// What a stop-and-wait run gives, from the device's receipts of the records.
struct Timing {
  Milliseconds median{};   // per record
  Milliseconds longest{};  // the slowest record
  Milliseconds whole{};    // from the first record's receipt to the last one's
};

Timing TimingOf(const std::vector<Clock::time_point>& receipts) {
  const std::vector<Milliseconds> gaps = Gaps(receipts);
  return {Median(gaps), Longest(gaps), Span(receipts)};
}

// A record of the built-in image as the window sends it, with the values
// that its acknowledgement carries.
struct OutgoingRecord {
  std::vector<uint8_t> datagram;
  AckValues values;
};

// The built-in image's records up to its end mark, framed for kBenchMacText;
// empty when the image cannot be read.
std::vector<OutgoingRecord> BuiltInRecords() {
  QFile file(QStringLiteral(":/rcdata/1001"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       static_cast<size_t>(bytes.size()));
  if (CheckImageStart(image) != ImageStart::Records) return {};
  std::vector<OutgoingRecord> records;
  ImageRecord record;
  for (size_t position = image::kFirstRecord;
       ReadImageRecord(image, position, record) == RecordOutcome::Record; position = record.next) {
    PatchRecordMac(record.data, kBenchMacText);
    records.push_back({BuildCommandDatagram(kRecordCommand, record.data,
                                            MacBytesFromText(kBenchMacText), kBenchKeyWords),
                       RecordAckValues(record.data)});
  }
  return records;
}

// Sleeps in poll until a datagram arrives on fd or until the deadline, in
// steps of at most 25 ms, as the window's waits do; false at the deadline.
bool WaitForDatagram(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const auto step = std::min<std::chrono::microseconds>(left, 25ms);
    pollfd watched{fd, POLLIN, 0};
    const timespec timeout{0, static_cast<long>(step.count()) * 1000};
    if (ppoll(&watched, 1, &timeout, nullptr) > 0) return true;
  }
}

// The window's walk without the window: each record goes out on a raw
// socket, the loop sleeps until a datagram wakes it, opens and checks it as
// the window does, and sends the next record once the acknowledgement
// matches. A record with ac 3, which the device does not answer, waits the
// window's wait for it. nullopt when another record goes unanswered.
// Throws std::system_error when a socket cannot be set up.
std::optional<Timing> BareLateLoop(const std::vector<OutgoingRecord>& records) {
  const auto [socket, port] = simdevice::BindLoopback(0, simdevice::Blocking::No);
  simdevice::SimDeviceConfig config;
  config.keyWords = kBenchKeyWords;
  config.toolPort = port;
  config.behaviour.replyDelay = kLateDevice;
  simdevice::SimDevice device(config);

  std::vector<uint8_t> buffer(2048);
  bool complete = true;
  for (size_t n = 0; n < records.size() && complete; ++n) {
    const OutgoingRecord& record = records[n];
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(
                           TFormMacSet::AckWaitMs(kTimingBase, static_cast<int>(n), true, 0));
    if (!simdevice::SendToLoopback(socket.Get(), device.Port(), record.datagram))
      return std::nullopt;
    bool acknowledged = false;
    while (!acknowledged && WaitForDatagram(socket.Get(), deadline)) {
      ssize_t size;
      while (!acknowledged && (size = recv(socket.Get(), buffer.data(), buffer.size(), 0)) > 0) {
        const std::span<uint8_t> datagram(buffer.data(), static_cast<size_t>(size));
        const std::optional<size_t> bodyLength = OpenFrame(datagram, kBenchKeyWords);
        if (!bodyLength) continue;
        const std::optional<AckValues> ack =
            ParseAckBody(datagram.subspan(frame::kBody), *bodyLength);
        acknowledged = ack && *ack == record.values;
      }
    }
    complete = acknowledged || record.values.ac == kFinalRecordAc;
  }
  device.Stop();
  if (!complete) return std::nullopt;
  std::vector<Clock::time_point> receipts;
  for (const simdevice::ReceivedRecord& received : device.Records()) {
    receipts.push_back(received.receivedAt);
  }
  if (receipts.size() != records.size()) return std::nullopt;
  return TimingOf(receipts);
}

struct TransferSetup {
  bool wakeOnDatagram = true;
  std::chrono::milliseconds replyDelay{0};
  bool flood = false;
};

struct TransferResult {
  bool succeeded = false;
  size_t records = 0;  // received by the device
  Milliseconds median{};
  Milliseconds longest{};
  Milliseconds whole{};
  Milliseconds longestTimerWait{};  // of a zero-interval timer, during the update
  size_t floodHandled = 0;          // flood datagrams handled during the update
};

TransferResult TransferBuiltInImage(const TransferSetup& setup, bool shown) {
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
  form.WakeOnDatagram = setup.wakeOnDatagram;

  simdevice::SimDeviceConfig config;
  config.keyWords = kBenchKeyWords;
  config.toolPort = form.IdUDPServer1->BoundPort();
  config.behaviour.replyDelay = setup.replyDelay;
  simdevice::SimDevice device(config);
  form.IdUDPClient1->Port = device.Port();

  size_t handled = 0;
  form.IdUDPServer1->OnUDPRead = [&form, &handled](const TIdBytes& bytes, const QString& peerIp) {
    if (form.ui.ProgressBar1->Visible()) ++handled;
    form.IdUDPServer1UDPRead(bytes, peerIp);
  };
  std::thread flooder;
  if (setup.flood) {
    simdevice::FloodConfig flood;
    flood.toolPort = form.IdUDPServer1->BoundPort();
    flood.maxDatagrams = kFloodDatagrams;
    flood.duration = kFloodDuration;
    flood.keyWords = kBenchKeyWords;
    // A socket error ends the flood early; the figure of handled datagrams
    // shows it.
    flooder = std::thread([flood] {
      try {
        simdevice::Flood(flood);
      } catch (const std::exception&) {
      }
    });
    form.IdUDPServer1->WaitForDatagram(1000000);
  }

  Clock::time_point lastTimer = Clock::now();
  Milliseconds longestTimerWait{};
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    longestTimerWait = std::max<Milliseconds>(longestTimerWait, now - lastTimer);
    lastTimer = now;
  });
  timer.start();
  Application().Guard([&form] { form.ButtonSendArmApplikationClick(&form); });
  timer.stop();
  longestTimerWait = std::max<Milliseconds>(longestTimerWait, Clock::now() - lastTimer);
  device.Stop();
  if (flooder.joinable()) flooder.join();

  TransferResult result;
  const QStringList log = form.ui.ListBox2->Items().Lines();
  result.succeeded = !log.isEmpty() && log.last() == QStringLiteral("update finished");
  const std::vector<simdevice::ReceivedRecord> records = device.Records();
  result.records = records.size();
  std::vector<Clock::time_point> receipts;
  for (const simdevice::ReceivedRecord& record : records) receipts.push_back(record.receivedAt);
  const Timing timing = TimingOf(receipts);
  result.median = timing.median;
  result.longest = timing.longest;
  result.whole = timing.whole;
  result.longestTimerWait = longestTimerWait;
  // Acknowledgements are handled too.
  result.floodHandled = handled - std::min(handled, device.GetCounters().acksSent);
  return result;
}

// Runs of one kind of transfer; their medians in the order run.
struct Series {
  std::vector<Milliseconds> medians;
  std::vector<Milliseconds> longest;
  std::vector<Milliseconds> wholes;
  std::vector<Milliseconds> longestTimerWaits;
  std::vector<double> floodHandled;
  size_t failed = 0;

  void Add(const TransferResult& result) {
    if (!result.succeeded) ++failed;
    medians.push_back(result.median);
    longest.push_back(result.longest);
    wholes.push_back(result.whole);
    longestTimerWaits.push_back(result.longestTimerWait);
    floodHandled.push_back(static_cast<double>(result.floodHandled));
  }
};

void PrintSpread(const char* what, const Spread& spread, const char* unit) {
  std::printf("  %-50s min %7.4g  median %7.4g  max %7.4g %s\n", what, spread.min, spread.median,
              spread.max, unit);
}

void PrintFailures(const char* what, const Series& series) {
  if (series.failed > 0) std::printf("  %s: %zu transfers FAILED\n", what, series.failed);
}

std::optional<int> RunsFrom(std::string_view text) {
  int runs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
  if (error != std::errc() || end != text.data() + text.size() || runs < 1) return std::nullopt;
  return runs;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  bool shown = true;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    std::optional<int> number;
    if (word == "--hidden") {
      shown = false;
    } else if (word == "--runs" && i + 1 < argc && (number = RunsFrom(argv[i + 1]))) {
      runs = *number;
      ++i;
    } else {
      std::fprintf(stderr, "usage: zq-bench-transfer [--hidden] [--runs N]\n");
      return 2;
    }
  }

  TApplication application;
  application.SetExceptionDisplay(
      [](const QString& message) { std::fprintf(stderr, "exception: %s\n", qPrintable(message)); });
  // The window deletes and writes output.txt in its working directory.
  QTemporaryDir workDir;
  if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
    std::fprintf(stderr, "cannot enter a temporary directory\n");
    return 1;
  }

  const std::vector<OutgoingRecord> outgoing = BuiltInRecords();
  if (outgoing.empty()) {
    std::fprintf(stderr, "zq-bench-transfer: the built-in image cannot be read\n");
    return 1;
  }
  Series waking, lateWaking, lateFixed, flooded;
  std::vector<Milliseconds> bare, bareLateMedians, bareLateLongest, bareLateWholes;
  size_t records = 0;
  size_t bareFailed = 0;
  size_t bareLateFailed = 0;
  try {
    for (int run = 0; run < runs; ++run) {
      const TransferResult result = TransferBuiltInImage({}, shown);
      waking.Add(result);
      records = result.records;
      const std::optional<Milliseconds> bareMedian = BareStopAndWait(records);
      if (!bareMedian) ++bareFailed;
      bare.push_back(bareMedian.value_or(Milliseconds{}));
      const std::optional<Timing> bareLate = BareLateLoop(outgoing);
      if (!bareLate) ++bareLateFailed;
      bareLateMedians.push_back(bareLate.value_or(Timing{}).median);
      bareLateLongest.push_back(bareLate.value_or(Timing{}).longest);
      bareLateWholes.push_back(bareLate.value_or(Timing{}).whole);
      lateWaking.Add(TransferBuiltInImage({.replyDelay = kLateDevice}, shown));
      lateFixed.Add(
          TransferBuiltInImage({.wakeOnDatagram = false, .replyDelay = kLateDevice}, shown));
      flooded.Add(TransferBuiltInImage({.flood = true}, shown));
    }
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "zq-bench-transfer: %s\n", error.what());
    return 1;
  }

  std::printf(
      "Built-in image, %zu records; timing base %d ms, bootloader wait 0 s, window %s; "
      "%d runs of each\n",
      records, kTimingBase, shown ? "shown" : "hidden", runs);
  std::printf("Device answering at once, median per acknowledged record:\n");
  PrintSpread("bare stop-and-wait loop, raw sockets, same sizes:", SpreadOf(InMs(bare)), "ms");
  PrintSpread("window, sleeps that wake on a datagram:", SpreadOf(InMs(waking.medians)), "ms");
  const Spread speed = SpreadOf(Ratios(waking.medians, bare));
  PrintSpread("window / bare loop, per run:", speed, "x");
  std::printf("  target: the median run within %.0fx of the bare loop: %s\n", kTargetRatio,
              speed.median <= kTargetRatio ? "met" : "not met");
  PrintFailures("sleeps that wake", waking);
  if (bareFailed > 0) std::printf("  bare loop: %zu runs FAILED\n", bareFailed);

  std::printf("Device answering %lld ms late, median per acknowledged record:\n",
              static_cast<long long>(kLateDevice.count()));
  PrintSpread(
      "bare stop-and-wait loop, raw sockets, same records:", SpreadOf(InMs(bareLateMedians)), "ms");
  PrintSpread("window, sleeps that wake on a datagram:", SpreadOf(InMs(lateWaking.medians)), "ms");
  PrintSpread("window / bare loop, per run:", SpreadOf(Ratios(lateWaking.medians, bareLateMedians)),
              "x");
  PrintSpread("slowest record, bare loop:", SpreadOf(InMs(bareLateLongest)), "ms");
  PrintSpread("slowest record, window:", SpreadOf(InMs(lateWaking.longest)), "ms");
  std::printf("  the whole update, first record to last:\n");
  PrintSpread("bare loop:", SpreadOf(InMs(bareLateWholes)), "ms");
  PrintSpread("window:", SpreadOf(InMs(lateWaking.wholes)), "ms");
  const Spread whole = SpreadOf(Ratios(lateWaking.wholes, bareLateWholes));
  PrintSpread("window / bare loop, per run:", whole, "x");
  std::printf("  target: the median run within %.2fx of the bare loop: %s\n", kLateTargetRatio,
              whole.median <= kLateTargetRatio ? "met" : "not met");
  if (bareLateFailed > 0) std::printf("  bare loop: %zu runs FAILED\n", bareLateFailed);
  PrintSpread("window, fixed 25 ms sleeps, median per record:", SpreadOf(InMs(lateFixed.medians)),
              "ms");
  PrintSpread("fixed / waking, per run:", SpreadOf(Ratios(lateFixed.medians, lateWaking.medians)),
              "x");
  PrintFailures("sleeps that wake", lateWaking);
  PrintFailures("fixed sleeps", lateFixed);

  std::printf(
      "Device answering at once, through a flood of up to %zu junk datagrams and greetings "
      "in %lld ms:\n",
      kFloodDatagrams, static_cast<long long>(kFloodDuration.count()));
  PrintSpread("window, median per acknowledged record:", SpreadOf(InMs(flooded.medians)), "ms");
  PrintSpread("flood / no flood, per run:", SpreadOf(Ratios(flooded.medians, waking.medians)), "x");
  PrintSpread("longest wait of a zero-interval timer, flood:",
              SpreadOf(InMs(flooded.longestTimerWaits)), "ms");
  // Without a flood the longest is one whole sleep, in the last record's wait.
  PrintSpread("longest wait of a zero-interval timer, no flood:",
              SpreadOf(InMs(waking.longestTimerWaits)), "ms");
  PrintSpread("flood datagrams handled during the update:", SpreadOf(flooded.floodHandled), "");
  PrintFailures("flood", flooded);

  const bool allSucceeded = bareFailed == 0 && bareLateFailed == 0 && waking.failed == 0 &&
                            lateWaking.failed == 0 && lateFixed.failed == 0 && flooded.failed == 0;
  return allSucceeded ? 0 : 1;
}
