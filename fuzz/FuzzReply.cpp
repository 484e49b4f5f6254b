// Any datagram that reaches port 31462 goes through OpenFrame and, when the
// frame passes, ParseAckBody. Beyond the sanitizers, checks that a rejected
// frame is left as it was and that deciphering is undone by enciphering.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Datagram.h"
#include "FuzzKeyWords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  // Exactly sized, so that the sanitizer sees any read past the datagram.
  std::vector<uint8_t> datagram(input.begin(), input.end());
  const std::optional<size_t> n = OpenFrame(datagram, kFuzzKeyWords);
  if (!n) {
    if (!std::ranges::equal(datagram, input)) {
      __builtin_trap();
    }
    return 0;
  }

  const size_t pad = input[frame::kPadCount];
  if (size != *n + pad + frame::kOverhead) {
    __builtin_trap();
  }
  const std::optional<AckValues> ack =
      ParseAckBody(std::span<const uint8_t>(datagram).subspan(frame::kBody, *n + pad), *n);

  MacBytes mac{};
  std::ranges::copy(input.subspan(frame::kMac, mac.size()), mac.begin());
  std::vector<uint8_t> again = datagram;
  EncipherBody(std::span(again).subspan(frame::kBody, *n + pad), *n,
               BuildCipherKey(mac, kFuzzKeyWords));
  if (!std::ranges::equal(again, input)) {
    __builtin_trap();
  }

  if (ack) {
    std::vector<uint8_t> rebuilt = BuildAckDatagram(*ack, mac, kFuzzKeyWords);
    const std::optional<size_t> rebuiltN = OpenFrame(rebuilt, kFuzzKeyWords);
    if (rebuiltN != kAckBodyLength ||
        ParseAckBody(std::span<const uint8_t>(rebuilt).subspan(frame::kBody), *rebuiltN) != ack) {
      __builtin_trap();
    }
  }
  return 0;
}
