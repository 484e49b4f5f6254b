// VNC authentication for the tests' own VNC client: the server sends a
// 16-byte challenge, the client answers it DES-encrypted, 8 bytes at a
// time, with the password as the key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vnc_test {

using DesBlock = std::array<uint8_t, 8>;
using VncChallenge = std::array<uint8_t, 16>;

// One block encrypted with single DES, key and block most significant bit
// first, as the standard states them; the key's parity bits are not read.
DesBlock DesEncrypt(const DesBlock& key, const DesBlock& block);

// The answer to `challenge` for `password`: its first 8 bytes, zero-padded,
// form the key, each byte with its bits in reverse order (VNC's own quirk).
VncChallenge VncAuthResponse(std::string_view password, const VncChallenge& challenge);

}  // namespace vnc_test
