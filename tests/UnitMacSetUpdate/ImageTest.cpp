// Malformed and edge images: through the transfer itself, and through
// "send file" with the files that a user may pick.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "TransferFixture.h"

namespace {

std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Append(std::vector<uint8_t> bytes, std::initializer_list<uint8_t> tail) {
  bytes.insert(bytes.end(), tail);
  return bytes;
}

const std::vector<uint8_t> kThree = MakeImage(3);
const std::vector<uint8_t> kFour = MakeImage(4);
// One record, whose ac 3 marks it final.
const std::vector<uint8_t> kFinalOnly = With(MakeImage(1), DataPosition(0, image::kAc), 3);

struct ImageCase {
  std::string name;
  std::vector<uint8_t> image;
  std::vector<uint16_t> sent;  // pn of the records that reach the device
  bool succeeds;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ImageTest : public TransferFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageTest, SendsTheRecordsBeforeAnyFault) {
  const ImageCase& c = GetParam();
  StartDevice();
  bool success = true;
  Form->TransferImage(c.image, kPromptTimingBase, TargetMac(), QStringLiteral("127.0.0.1"),
                      success);

  EXPECT_EQ(success, c.succeeds);
  EXPECT_EQ(ReceivedPns(), c.sent);
  for (const simdevice::ReceivedRecord& record : Device->Records()) {
    const uint16_t pn = RecordAckValues(record.data).pn;
    EXPECT_EQ(record.data, ExpectedRecord(c.image, pn)) << "pn " << pn;
  }
  // The transfer reports through the flag alone.
  const QStringList connected{"connection established"};
  EXPECT_EQ(CommandLog(), c.sent.empty() ? QStringList() : connected);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageTest,
    ::testing::Values(
        ImageCase{"WellFormed", kThree, {0, 1, 2}, true},
        ImageCase{"WrongMagic", With(kThree, 0, 0x5B), {}, false},
        ImageCase{"AnySecondByte", With(kThree, 1, 0xFF), {0, 1, 2}, true},
        // Nothing reaches the device from these: no update.
        ImageCase{
            "EndMarkFirst", {image::kMagic, 0, image::kEndMark, image::kRecordTag}, {}, false},
        ImageCase{"BadTagAfterTwo", With(kFour, RecordPosition(2), 0x51), {0, 1}, false},
        ImageCase{"Length0117AfterTwo", With(kFour, RecordPosition(2) + 2, 0x17), {0, 1}, false},
        ImageCase{"Length0119AfterTwo", With(kFour, RecordPosition(2) + 2, 0x19), {0, 1}, false},
        ImageCase{"Length0018AfterTwo", With(kFour, RecordPosition(2) + 1, 0x00), {0, 1}, false},
        ImageCase{"Length8118AfterTwo", With(kFour, RecordPosition(2) + 1, 0x81), {0, 1}, false},
        ImageCase{"TruncatedRecord", Cut(kThree, DataPosition(2, 279)), {0, 1}, false},
        ImageCase{"Empty", {}, {}, false}, ImageCase{"OneByte", {0x00}, {}, false},
        ImageCase{"MagicAndOneByte", {image::kMagic, 0x00}, {}, false},
        ImageCase{"MagicAndThreeBytes", {image::kMagic, 0, image::kRecordTag, 0x01}, {}, false},
        // Only the end mark makes an image whole, wherever a cut fell.
        ImageCase{"NoEndMark", MakeImage(3, false), {0, 1, 2}, false},
        ImageCase{"OneByteLeftAfterRecords", Append(MakeImage(3, false), {0x00}), {0, 1, 2}, false},
        ImageCase{"TwoBytesLeftAfterRecords",
                  Append(MakeImage(3, false), {0x00, 0x00}),
                  {0, 1, 2},
                  false},
        // The end mark makes it whole even as the file's last byte; one or
        // two bytes that do not start with it are a file cut short.
        ImageCase{"EndMarkAsTheLastByte", Append(MakeImage(3, false), {0x45}), {0, 1, 2}, true},
        ImageCase{"EndMarkAndOneByte", Append(MakeImage(3, false), {0x45, 0x50}), {0, 1, 2}, true},
        ImageCase{"TagLeftAfterRecords", Append(MakeImage(3, false), {0x50}), {0, 1, 2}, false},
        ImageCase{"TagAndOneByteLeftAfterRecords",
                  Append(MakeImage(3, false), {0x50, 0x45}),
                  {0, 1, 2},
                  false},
        ImageCase{"JunkAfterTheEndMark",
                  Append(MakeImage(3), {0x50, 0x01, 0x18, 0x00}),
                  {0, 1, 2},
                  true}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A record with ac 3 is not repeated and logs no "timeout (" line when the
// device does not answer it; the walk goes on. But only an answer shows that
// the device took anything: with none in the whole transfer it has failed.
struct FinalRecordCase {
  std::string name;
  std::vector<uint8_t> image;
  bool answerFinalRecords;
  int timingBase;  // the short one only where no answer is wanted
  QStringList log;
  std::vector<uint16_t> sent;
  bool succeeds;
};

void PrintTo(const FinalRecordCase& c, std::ostream* os) { *os << c.name; }

class FinalRecordTest : public TransferFixture,
                        public ::testing::WithParamInterface<FinalRecordCase> {};

TEST_P(FinalRecordTest, SucceedsOnlyWithAnAcknowledgement) {
  const FinalRecordCase& c = GetParam();
  simdevice::Behaviour behaviour;
  behaviour.answerFinalRecords = c.answerFinalRecords;
  StartDevice(behaviour);
  bool success = true;
  Form->TransferImage(c.image, c.timingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);
  EXPECT_EQ(success, c.succeeds);
  EXPECT_EQ(ReceivedPns(), c.sent);
  EXPECT_EQ(CommandLog(), c.log);
}

const QString kNoConnection = QStringLiteral("no connection possible in time");

std::vector<uint8_t> AllFinal(std::vector<uint8_t> bytes, size_t records) {
  for (size_t index = 0; index < records; ++index) bytes.at(DataPosition(index, image::kAc)) = 3;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Images, FinalRecordTest,
                         ::testing::Values(
                             // The unanswered sixth record waits 1050 ms.
                             FinalRecordCase{"PassedOverInTheMiddle",
                                             With(MakeImage(7), DataPosition(5, image::kAc), 3),
                                             false,
                                             kPromptTimingBase,
                                             {"connection established"},
                                             {0, 1, 2, 3, 4, 5, 6},
                                             true},
                             FinalRecordCase{"LastAfterAcknowledgedOnes",
                                             With(MakeImage(6), DataPosition(5, image::kAc), 3),
                                             false,
                                             kPromptTimingBase,
                                             {"connection established"},
                                             {0, 1, 2, 3, 4, 5},
                                             true},
                             FinalRecordCase{"OnlyFinalRecordsUnanswered",
                                             AllFinal(MakeImage(2), 2),
                                             false,
                                             kShortTimingBase,
                                             {kNoConnection, kNoConnection},
                                             {0, 1},
                                             false},
                             FinalRecordCase{"OnlyFinalRecordsAnswered",
                                             AllFinal(MakeImage(2), 2),
                                             true,
                                             kPromptTimingBase,
                                             {"connection established"},
                                             {0, 1},
                                             true},
                             FinalRecordCase{"OneFinalRecordUnanswered",
                                             kFinalOnly,
                                             false,
                                             kShortTimingBase,
                                             {kNoConnection},
                                             {0},
                                             false},
                             FinalRecordCase{"OneFinalRecordAnswered",
                                             kFinalOnly,
                                             true,
                                             kPromptTimingBase,
                                             {"connection established"},
                                             {0},
                                             true}),
                         [](const auto& testInfo) { return testInfo.param.name; });

// A quit taken in the message processing just before the end mark is read,
// with every record across and acknowledged, still ends the transfer as a
// failure. The quit is requested as the answer to the one record is logged,
// inside the wait's processing, and so is taken in the next one: the walk's.
TEST_F(TransferFixture, AQuitJustBeforeTheEndMarkIsAFailure) {
  StartDevice();
  const QMetaObject::Connection quit =
      QObject::connect(Form->ui.ListBox2->model(), &QAbstractItemModel::rowsInserted, [this] {
        if (Log().last() == "connection established") App->Terminate();
      });
  const std::vector<uint8_t> bytes = MakeImage(1);
  bool success = true;
  Form->TransferImage(bytes, kPromptTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);
  QObject::disconnect(quit);

  EXPECT_TRUE(App->Terminated());
  EXPECT_FALSE(success);
  EXPECT_EQ(CommandLog(), QStringList{"connection established"});
  EXPECT_EQ(ReceivedPns(), std::vector<uint16_t>{0});
}

// A record whose values are those to which the last acknowledgement is
// reset before each send needs an answer like any other. The answer to the
// record before it must not count for it either. It is the sixth record, so
// that its nine sends wait the shortest wait, 1050 ms each, which no answer
// of the records before it can miss either.
TEST_F(TransferFixture, ARecordWithTheResetValuesNeedsAnAnswerOfItsOwn) {
  simdevice::Behaviour behaviour;
  behaviour.dropFirstSends[0] = 100;  // the sixth record, below, has pn 0
  StartDevice(behaviour);
  std::vector<uint8_t> bytes = MakeImage(6);
  // The first five keep ac 2, blv 0x13 and get pn 1 to 5; the sixth gets
  // ac 255, blv 255, pn 0 and lpn 0.
  for (size_t index = 0; index < 5; ++index) {
    bytes[DataPosition(index, image::kPn)] = static_cast<uint8_t>(index + 1);
  }
  bytes[DataPosition(5, image::kAc)] = 255;
  bytes[DataPosition(5, image::kBlv)] = 255;
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(DataPosition(5, image::kPn)), 4, 0);
  bool success = true;
  Form->TransferImage(bytes, kPromptTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);

  EXPECT_FALSE(success);
  EXPECT_EQ(ReceivedPns(), (std::vector<uint16_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  QStringList expected{"connection established"};
  for (int retry = 1; retry <= 8; ++retry) {
    expected += QStringList{"timeout (255 255 0 0)", RetryLine(retry)};
  }
  expected.append("timeout (255 255 0 0)");
  EXPECT_EQ(CommandLog(), expected);
}

std::optional<QString> WriteFile(const QString& name, const std::vector<uint8_t>& bytes) {
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return name;
}

// "send file" goes on from what an earlier transfer left: the acknowledgement
// counter counts on and stays shown, and the debug log keeps its lines.
TEST_F(TransferFixture, SendFileContinuesTheCounterAndTheDebugLog) {
  StartDevice();
  bool success = true;
  Form->TransferImage(kThree, kPromptTimingBase, TargetMac(), QStringLiteral("127.0.0.1"), success);
  ASSERT_TRUE(success);
  const auto& ui = Form->ui;
  ASSERT_EQ(ui.Label10->Tag, 3);
  const QStringList memoBefore = ui.Memo1->Lines().Lines();
  ASSERT_EQ(memoBefore.size(), 7);  // "Memo1", then a BLF and an ACK line per record

  const std::optional<QString> file = WriteFile(Dir() + "/image.bin", kThree);
  ASSERT_TRUE(file.has_value());
  Form->OpenDialog1->SetChooser([&] { return file; });
  Form->Button3Click(nullptr);

  ASSERT_EQ(CommandLog(), (QStringList{"connection established", "855", "ok",
                                       "connection established", "App transfered"}));
  EXPECT_EQ(ui.Label10->Tag, 6);
  EXPECT_EQ(ui.Label10->Caption(), "ACK 6");
  EXPECT_TRUE(ui.Label10->Visible());
  const QStringList memo = ui.Memo1->Lines().Lines();
  EXPECT_EQ(memo.mid(0, memoBefore.size()), memoBefore);
  EXPECT_EQ(memo.size(), memoBefore.size() + 6);
}

// A FIFO would hold a blocking open until a writer comes, and no signal gets
// the program out of it: it is refused at once, with an error that names it.
// The writer here comes after a while, so that an open that waited shows as
// a wrong log instead of a hang.
TEST_F(TransferFixture, SendFileRefusesAFifoWithoutWaitingForAWriter) {
  using namespace std::chrono_literals;
  StartDevice();
  const QByteArray name = QFile::encodeName(Dir() + QStringLiteral("/fifo"));
  ASSERT_EQ(mkfifo(name.constData(), 0600), 0) << std::strerror(errno);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    if (done) return;
    // Succeeds only while a reader waits in its open, and lets it go on.
    const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  Form->OpenDialog1->SetChooser([&] { return std::optional<QString>(QFile::decodeName(name)); });

  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  App->Guard([this] { Form->Button3Click(nullptr); });
  ::testing::internal::GetCapturedStderr();
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  writer.join();

  EXPECT_LT(took, 1s);
  EXPECT_EQ(Shown, QStringList{"Cannot open \"" + QFile::decodeName(name) +
                               "\": it is not a regular file (a FIFO)"});
  EXPECT_EQ(CommandLog(), QStringList());
  EXPECT_TRUE(ReceivedPns().empty());
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

// "send file": what the user picks, and what the command makes of it.
struct SendFileCase {
  std::string name;
  // Makes the file in dir and gives its name; an empty name cancels the
  // dialog, nullopt means that this system cannot provide such a file.
  std::function<std::optional<QString>(const QString& dir)> prepare;
  QStringList log;
  std::vector<uint16_t> sent;
  // The address fields when the command starts.
  QString ip = QStringLiteral("127.0.0.1");
  QString mac4 = QStringLiteral("2C");
  // The short one only where no answer is wanted.
  int timingBase = kPromptTimingBase;
};

void PrintTo(const SendFileCase& c, std::ostream* os) { *os << c.name; }

class SendFileTest : public TransferFixture, public ::testing::WithParamInterface<SendFileCase> {};

TEST_P(SendFileTest, LogsWhatHappened) {
  const SendFileCase& c = GetParam();
  StartDevice();
  const std::optional<QString> choice = c.prepare(Dir());
  if (!choice) GTEST_SKIP() << "no such file on this system";
  Form->OpenDialog1->SetChooser([&]() -> std::optional<QString> {
    if (choice->isEmpty()) return std::nullopt;
    return *choice;
  });
  Form->ConnectionEstablished = true;
  Form->AckTimingBase = c.timingBase;
  Form->ui.EditIP->SetText(c.ip);
  Form->ui.Edit4->SetText(c.mac4);

  // A file that cannot be used raises; what it says is SendFileTest.cpp's.
  ::testing::internal::CaptureStderr();
  App->Guard([this] { Form->Button3Click(nullptr); });
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(CommandLog(), c.log);
  EXPECT_EQ(ReceivedPns(), c.sent);
  EXPECT_EQ(Form->ui.Label8->Caption(), c.ip);
  EXPECT_EQ(Form->ConnectionEstablished, c.log.contains("connection established"));
  EXPECT_TRUE(BarsHidden());
  EXPECT_TRUE(ButtonsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SendFileTest,
    ::testing::Values(
        SendFileCase{"Cancelled", [](const QString&) { return QString(); }, {}, {}},
        SendFileCase{"Missing",
                     [](const QString& dir) { return dir + QStringLiteral("/missing.bin"); },
                     {},
                     {}},
        // A file without a record is read whole, and updates nothing.
        SendFileCase{"Empty",
                     [](const QString& dir) { return WriteFile(dir + "/empty.bin", {}); },
                     {"0", "ok", "Update failed"},
                     {}},
        SendFileCase{"OneByte",
                     [](const QString& dir) { return WriteFile(dir + "/one.bin", {0x5A}); },
                     {"1", "ok", "Update failed"},
                     {}},
        SendFileCase{"MagicAndOneByte",
                     [](const QString& dir) {
                       return WriteFile(dir + "/two.bin", {image::kMagic, 0x00});
                     },
                     {"2", "ok", "Update failed"},
                     {}},
        SendFileCase{"Directory", [](const QString& dir) { return dir; }, {}, {}},
        SendFileCase{"CharacterDevice",
                     [](const QString&) -> std::optional<QString> {
                       if (!QFileInfo::exists("/dev/null")) return std::nullopt;
                       return QStringLiteral("/dev/null");
                     },
                     {},
                     {}},
        SendFileCase{"EndMarkAtOffset2",
                     [](const QString& dir) {
                       return WriteFile(dir + "/end.bin", {image::kMagic, 0x00, image::kEndMark});
                     },
                     {"3", "ok", "Update failed"},
                     {}},
        SendFileCase{"WellFormed",
                     [](const QString& dir) { return WriteFile(dir + "/image.bin", kThree); },
                     {"855", "ok", "connection established", "App transfered"},
                     {0, 1, 2}},
        // Records that run out without the end mark: a file cut short.
        SendFileCase{
            "NoEndMark",
            [](const QString& dir) { return WriteFile(dir + "/cut.bin", MakeImage(3, false)); },
            {"851", "ok", "connection established", "Update failed"},
            {0, 1, 2}},
        SendFileCase{"OneByteLeftAfterRecords",
                     [](const QString& dir) {
                       return WriteFile(dir + "/cut.bin", Append(MakeImage(3, false), {0x00}));
                     },
                     {"852", "ok", "connection established", "Update failed"},
                     {0, 1, 2}},
        SendFileCase{
            "TwoBytesLeftAfterRecords",
            [](const QString& dir) {
              return WriteFile(dir + "/cut.bin", Append(MakeImage(3, false), {0x00, 0x00}));
            },
            {"853", "ok", "connection established", "Update failed"},
            {0, 1, 2}},
        // The end mark makes the image whole even as the file's last byte.
        SendFileCase{"EndMarkAsTheLastByte",
                     [](const QString& dir) {
                       return WriteFile(dir + "/end.bin", Append(MakeImage(3, false), {0x45}));
                     },
                     {"852", "ok", "connection established", "App transfered"},
                     {0, 1, 2}},
        SendFileCase{
            "EndMarkAndOneByte",
            [](const QString& dir) {
              return WriteFile(dir + "/end.bin", Append(MakeImage(3, false), {0x45, 0x50}));
            },
            {"853", "ok", "connection established", "App transfered"},
            {0, 1, 2}},
        // One final record, which the device never answers: without an IP or
        // a whole MAC no datagram goes out, and nothing was updated.
        SendFileCase{"FinalRecordWithoutIp",
                     [](const QString& dir) { return WriteFile(dir + "/final.bin", kFinalOnly); },
                     {"289", "ok", "no connection possible in time", "Update failed"},
                     {},
                     QString(),
                     QStringLiteral("2C"),
                     kShortTimingBase},
        SendFileCase{"FinalRecordWithoutWholeMac",
                     [](const QString& dir) { return WriteFile(dir + "/final.bin", kFinalOnly); },
                     {"289", "ok", "no connection possible in time", "Update failed"},
                     {},
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("2"),
                     kShortTimingBase},
        // The same record sent: without an answer nothing shows that it
        // arrived.
        SendFileCase{"FinalRecord",
                     [](const QString& dir) { return WriteFile(dir + "/final.bin", kFinalOnly); },
                     {"289", "ok", "no connection possible in time", "Update failed"},
                     {0},
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("2C"),
                     kShortTimingBase},
        SendFileCase{
            "WrongMagic",
            [](const QString& dir) { return WriteFile(dir + "/image.bin", With(kThree, 0, 0x00)); },
            {"855", "ok", "Update failed"},
            {}},
        SendFileCase{"Truncated",
                     [](const QString& dir) {
                       return WriteFile(dir + "/image.bin", Cut(kThree, DataPosition(2, 100)));
                     },
                     {"671", "ok", "connection established", "Update failed"},
                     {0, 1}},
        // A system file that states 4096 bytes and reads fewer.
        SendFileCase{"ShortRead",
                     [](const QString&) -> std::optional<QString> {
                       const QString name = QStringLiteral("/sys/class/net/lo/address");
                       QFile file(name);
                       if (!file.open(QIODevice::ReadOnly) || file.size() != 4096 ||
                           file.readAll().size() >= 4096) {
                         return std::nullopt;
                       }
                       return name;
                     },
                     {"4096", "Update failed"},
                     {}},
        // A system file that states 0 bytes and reads more: no "ok" either.
        SendFileCase{"LongRead",
                     [](const QString&) -> std::optional<QString> {
                       const QString name = QStringLiteral("/proc/version");
                       QFile file(name);
                       if (!file.open(QIODevice::ReadOnly) || file.size() != 0 ||
                           file.readAll().isEmpty()) {
                         return std::nullopt;
                       }
                       return name;
                     },
                     {"0", "Update failed"},
                     {}},
        // Sparse, so it costs no disk space.
        SendFileCase{"LargerThan32Bits",
                     [](const QString& dir) -> std::optional<QString> {
                       const QString name = dir + QStringLiteral("/huge.bin");
                       QFile file(name);
                       if (!file.open(QIODevice::WriteOnly) || !file.resize(0x1'0000'0001)) {
                         return std::nullopt;
                       }
                       return name;
                     },
                     {"4294967297", "Update failed"},
                     {}}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
