/*
 * Checks the datagram codec against literal bytes under the demo MAC and key words. On the send
 * side a frame is a 12-byte header (magic, body length high byte first, pad count, a reserved
 * byte, the MAC), then a region of body plus pad enciphered in 8-byte blocks, then a frame CRC low
 * byte first. On the receive side OpenFrame checks a frame and deciphers its body in place, and
 * ParseAckBody then reads the acknowledgement values. Literal expectations sit beside codec-built
 * ones, so a constant shared by both sides still fails somewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "Datagram.h"
#include "ReplyCases.h"

namespace {

using codec_test::Bytes;
using codec_test::kDemoKeyWords;
using codec_test::kDemoMac;
using codec_test::kDemoMacText;
using namespace codec_test::replies;

// Each MAC byte comes from a fixed pair of characters, so whatever stands between the pairs is
// ignored, even non-ASCII, and a bad pair zeroes only its own byte: in "5E:A2:9C: A:1B:2C" the
// pair " A" gives 0x00 while 0x1B and 0x2C still read; a fullwidth digit is not a hex digit
// either.
TEST(MacBytesFromTextTest, ReadsSixHexPairsAndIgnoresTheSeparators) {
  const struct {
    std::u16string_view text;
    MacBytes mac;
  } cases[] = {
      {u"5E:A2:9C:0A:1B:2C", kDemoMac},
      {u"5e:a2:9c:0a:1b:2c", kDemoMac},
      {u"5E:a2:9C:0a:1B:2c", kDemoMac},
      {u"5E-A2-9C-0A-1B-2C", kDemoMac},
      {u"5E A2.9C/0AG1B\u20AC2C", kDemoMac},
      {u"5E:A2:9C:00:00:00", {0x5E, 0xA2, 0x9C, 0x00, 0x00, 0x00}},
      {u"FF:ff:00:99:aF:Fa", {0xFF, 0xFF, 0x00, 0x99, 0xAF, 0xFA}},
      // A pair that is not two hex digits gives 0; its neighbours are unaffected.
      {u"5E:A2:9C:0G:1B:2C", {0x5E, 0xA2, 0x9C, 0x00, 0x1B, 0x2C}},
      {u"5E:A2:9C: A:1B:2C", {0x5E, 0xA2, 0x9C, 0x00, 0x1B, 0x2C}},
      {u"5E:A2:9C:A :1B:2C", {0x5E, 0xA2, 0x9C, 0x00, 0x1B, 0x2C}},
      {u"5E:A2:9C:0A:1B:+C", {0x5E, 0xA2, 0x9C, 0x0A, 0x1B, 0x00}},
      {u"GG:A2:9C:0A:1B:\uFF12C", {0x00, 0xA2, 0x9C, 0x0A, 0x1B, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MacBytesFromText(c.text), c.mac)
        << std::string(c.text.begin(), c.text.end());  // Lossy, for the message only.
  }
}

// The body is command, 280 data bytes and body CRC, 283 in all, padded by 5 to 288 = 36 blocks of
// 8, so the frame is 12 + 288 + 2 = 302 bytes.
TEST(CommandDatagramTest, RecordCommandGivesThe302ByteFrame) {
  std::vector<uint8_t> data(280);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i);
  }
  std::vector<uint8_t> datagram =
      BuildCommandDatagram(kRecordCommand, data, MacBytesFromText(kDemoMacText), kDemoKeyWords);

  ASSERT_EQ(datagram.size(), 302U);
  // Header bytes 2 and 3 are 01 1B = 283, the body length high byte first, and byte 4 is the pad
  // count 5.
  EXPECT_EQ(Slice(datagram, 0, 6), Bytes({0x5A, 0x51, 0x01, 0x1B, 0x05, 0x00}));
  EXPECT_EQ(Slice(datagram, 6, 6), Bytes({0x5E, 0xA2, 0x9C, 0x0A, 0x1B, 0x2C}));
  // First and last of the 36 enciphered blocks and the frame CRC, low byte first.
  EXPECT_EQ(Slice(datagram, 12, 8), Bytes({0x90, 0xeb, 0x9b, 0x67, 0xbb, 0xb3, 0x2b, 0x53}));
  EXPECT_EQ(Slice(datagram, 292, 8), Bytes({0x9e, 0xf7, 0x5c, 0x01, 0xc7, 0x17, 0xd5, 0x99}));
  EXPECT_EQ(Slice(datagram, 300, 2), Bytes({0x23, 0x56}));
  // The frame CRC is stored low byte first, and the test expects that the CRC over the whole
  // frame, stored CRC included, then comes out 0.
  EXPECT_EQ(ComputeCrc16(datagram), 0);

  // Deciphering the 288-byte region in place with body length 283 must restore command and data;
  // the body CRC covers only command and data, and the five pad bytes must be zero.
  const std::span<uint8_t> region = std::span(datagram).subspan(12, 288);
  DecipherBody(region, 283, BuildCipherKey(kDemoMac, kDemoKeyWords));
  EXPECT_EQ(datagram[12], kRecordCommand);
  EXPECT_EQ(Slice(datagram, 13, 280), data);
  std::vector<uint8_t> commandAndData{kRecordCommand};
  commandAndData.insert(commandAndData.end(), data.begin(), data.end());
  const uint16_t bodyCrc = ComputeCrc16(commandAndData);
  EXPECT_EQ(Slice(datagram, 293, 2),
            Bytes({static_cast<uint8_t>(bodyCrc), static_cast<uint8_t>(bodyCrc >> 8)}));
  EXPECT_EQ(Slice(datagram, 295, 5), Bytes({0, 0, 0, 0, 0}));
}

// With no data the body is 3 bytes, command and its CRC, padded by 5 to one block: 12 + 8 + 2 = 22
// bytes, length field 00 03.
TEST(CommandDatagramTest, CommandWithoutDataGivesThe22ByteFrame) {
  EXPECT_EQ(BuildCommandDatagram(kRecordCommand, {}, kDemoMac, kDemoKeyWords),
            Bytes({0x5a, 0x51, 0x00, 0x03, 0x05, 0x00, 0x5e, 0xa2, 0x9c, 0x0a, 0x1b,
                   0x2c, 0xd5, 0xec, 0x81, 0xca, 0x17, 0x00, 0xcc, 0xe2, 0xab, 0x70}));
}

// The acknowledgement of ac 3, blv 0x13, pn 457, lpn 457 from the demo MAC
// under the demo key words.
std::vector<uint8_t> KnownAck() {
  return Bytes({0x5a, 0x51, 0x00, 0x09, 0x07, 0x00, 0x5e, 0xa2, 0x9c, 0x0a,
                0x1b, 0x2c, 0x97, 0xdd, 0xed, 0x04, 0xb6, 0xca, 0x66, 0x5f,
                0xee, 0xde, 0x5a, 0x7d, 0x5b, 0x54, 0x25, 0x8b, 0x89, 0xee});
}

// The acknowledgement body is 9 bytes (command, ac, blv, pn and lpn two bytes each, CRC), padded
// by 7 to 16, so 12 + 16 + 2 = 30 bytes.
TEST(CommandDatagramTest, AcknowledgementGivesThe30ByteFrame) {
  EXPECT_EQ(BuildAckDatagram({3, 0x13, 457, 457}, kDemoMac, kDemoKeyWords), KnownAck());
}

// 65535 is the largest length the two header bytes hold; it takes one pad byte to reach 65536, a
// multiple of 8, hence 65535 + 1 + 14 bytes, while one body byte more cannot be encoded and must
// throw std::length_error.
TEST(CommandDatagramTest, BodyMustFitTheSixteenBitLength) {
  const std::vector<uint8_t> largest =
      BuildFrame(std::vector<uint8_t>(65535), kDemoMac, kDemoKeyWords);
  ASSERT_EQ(largest.size(), 65535U + 1 + 14);
  EXPECT_EQ(Slice(largest, 2, 3), Bytes({0xFF, 0xFF, 0x01}));
  EXPECT_THROW(BuildFrame(std::vector<uint8_t>(65536), kDemoMac, kDemoKeyWords), std::length_error);
}

// OpenFrame works on the bytes in place, so the test demands that a rejected frame come back
// exactly as it went in; for a frame that passes, the returned length is what bounds ParseAckBody.
TEST(ReplyTest, EachCraftedDatagramHasItsOutcome) {
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> datagram = c.datagram;
    const std::optional<size_t> n = OpenFrame(datagram, kDemoKeyWords);
    if (c.outcome == Outcome::FrameRejected) {
      EXPECT_EQ(n, std::nullopt);
      EXPECT_EQ(datagram, c.datagram) << "a rejected frame was changed";
      continue;
    }
    ASSERT_EQ(n, c.bodyLength);
    const std::optional<AckValues> ack =
        ParseAckBody(std::span<const uint8_t>(datagram).subspan(frame::kBody), *n);
    if (c.outcome == Outcome::BodyRejected) {
      EXPECT_EQ(ack, std::nullopt);
    } else {
      EXPECT_EQ(ack, c.ack);
    }
  }
}

// The receive side on literal bytes, so that a frame or body constant the
// reply cases also take from the codec still fails here: the body at offset
// 12 deciphered in place (command 8, the values, body CRC F5 FC low byte
// first, seven zero pad bytes), the header left as it came.
TEST(ReplyTest, OpensTheKnownAcknowledgement) {
  std::vector<uint8_t> datagram = KnownAck();
  ASSERT_EQ(OpenFrame(datagram, kDemoKeyWords), 9U);
  EXPECT_EQ(Slice(datagram, 0, 12), Slice(KnownAck(), 0, 12));
  EXPECT_EQ(Slice(datagram, 12, 16), Bytes({0x08, 0x03, 0x13, 0xC9, 0x01, 0xC9, 0x01, 0xF5, 0xFC,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // The pn and lpn bytes C9 01, read low byte first, give 0x01C9 = 457.
  EXPECT_EQ(ParseAckBody(std::span<const uint8_t>(datagram).subspan(12), 9),
            (AckValues{3, 0x13, 457, 457}));
}

// 248 bytes are 31 whole blocks, so with pad 8 the frame is 12 + 248 + 8 + 2 = 270 and its pad
// block, enciphered by no one, must still hold 0xEE after opening.
TEST(ReplyTest, DeciphersOnlyTheBlocksOfTheBody) {
  std::vector<uint8_t> datagram = EncipheredFrame(Body248(), 8, 0xEE);
  ASSERT_EQ(datagram.size(), 270U);
  ASSERT_EQ(OpenFrame(datagram, kDemoKeyWords), 248U);
  EXPECT_EQ(Slice(datagram, 12, 248), Body248());
  EXPECT_EQ(Slice(datagram, 260, 8), std::vector<uint8_t>(8, 0xEE));

  // Pad 15: blocks at body offsets 0 and 8 only; the third block stays as sent.
  datagram = EncipheredFrame(AckBody(), 15, 0xEE);
  // 38 = 12 + 9 + 15 + 2; the 9-byte body spans the blocks at 0 and 8, whose deciphering turns the
  // second block's 7 pad bytes back to 0xEE, and the third block was sent as plain 0xEE.
  ASSERT_EQ(datagram.size(), 38U);
  ASSERT_EQ(OpenFrame(datagram, kDemoKeyWords), 9U);
  EXPECT_EQ(Slice(datagram, 12, 9), AckBody());
  EXPECT_EQ(Slice(datagram, 21, 15), std::vector<uint8_t>(15, 0xEE));
}

TEST(ParseAckBodyTest, ReadsTheValuesLittleEndian) {
  const std::vector<uint8_t> body =
      Checksummed({kRecordCommand, 0xA5, 0x13, 0x02, 0x01, 0xDC, 0xFE});
  // Bytes 02 01 must give pn 0x0102 and DC FE must give lpn 0xFEDC.
  EXPECT_EQ(ParseAckBody(body, 9), (AckValues{0xA5, 0x13, 0x0102, 0xFEDC}));
}

// The length 9 claims more than the 8-byte span holds; the parser must bound itself by the span
// and give nullopt, as for an empty span.
TEST(ParseAckBodyTest, NeverReadsPastTheBody) {
  const std::vector<uint8_t> body = AckBody();
  EXPECT_EQ(ParseAckBody(std::span(body).first(8), 9), std::nullopt);
  EXPECT_EQ(ParseAckBody({}, 0), std::nullopt);
}

}  // namespace
