#pragma once
// Checksum and block cipher of the device datagrams. Plain functions over
// byte spans: no Qt, no window, no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The three fixed words of the datagram key; they must be the device's.
using FixedKeyWords = std::array<uint32_t, 3>;
// k0..k3. Built afresh for every datagram and never kept.
using CipherKey = std::array<uint32_t, 4>;
// The six bytes of a MAC address, in the order a MAC text writes them.
using MacBytes = std::array<uint8_t, 6>;

constexpr size_t kCipherBlockSize = 8;

// CRC-16/ARC (poly 0xA001 reflected, init 0, no final xor). Stored low byte
// first, so a sequence followed by its own checksum has checksum 0.
uint16_t ComputeCrc16(std::span<const uint8_t> bytes);

// Zero bytes that follow a body of n bytes up to a whole block: 0..7.
size_t PadLength(size_t n);

// k0 = MAC bytes 3..6 read little-endian (byte 3 least significant);
// k1..k3 = the fixed words. MAC bytes 1 and 2 do not enter the key.
CipherKey BuildCipherKey(const MacBytes& mac, const FixedKeyWords& fixed);

// XTEA with 64 cycles, delta 0x9E3779B9, each 8-byte block alone (no
// chaining), words little-endian. Visits the blocks at offsets 0, 8, ...
// while the offset is below n; region must hold n + PadLength(n) bytes.
void EncipherBody(std::span<uint8_t> region, size_t n, const CipherKey& key);
// Exact inverse of EncipherBody for the same key and n.
void DecipherBody(std::span<uint8_t> region, size_t n, const CipherKey& key);
