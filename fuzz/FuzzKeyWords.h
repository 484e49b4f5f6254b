#pragma once
// Demo key words shared by the fuzz targets and their seeds, so that seeded
// replies decipher to correct bodies and the fuzzer starts past the checks.

#include "ChecksumCipher.h"

inline constexpr FixedKeyWords kFuzzKeyWords{0x01234567, 0x89ABCDEF, 0xFEDCBA98};
