// The look's plain formulation (tests/support) on the byte buffers the tool
// reads and writes, for comparing its output byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cli_reference {

// The 256-entry tone curve of one platform behaviour.
std::array<uint8_t, 256> ToneTable(bool macos);

// The slider's whole-number amount for a 16.16 value (truncated toward zero).
int Amount(int32_t fixed);

// The three passes on pixels of 4 bytes (alpha, red, green, blue), in place.
void Look(uint8_t* argb, size_t pixels, int amount, bool macos);

// The same for one colour; alpha is not involved.
void LookRgb(uint8_t rgb[3], int amount, const std::array<uint8_t, 256>& table);

}  // namespace cli_reference
