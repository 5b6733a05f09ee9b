// The look written out plainly from its definition, independently of the
// module's sources, for the tests to compare the module's bytes with:
// luminance overlay, HSV saturation shift, tone curve.
#pragma once

#include <array>
#include <cstdint>

#include "host_api.h"

namespace plain {

// Pass 1: the pixel overlaid on its own luminance.
PF_Pixel Overlay(PF_Pixel in);
// Pass 2: the HSV saturation shifted by amount/255 and clamped.
PF_Pixel Saturation(PF_Pixel in, int amount);
// The tone table of one platform behaviour (single- or double-precision sine).
std::array<uint8_t, 256> ToneTable(bool macos);
// The three passes one after another.
PF_Pixel Look(PF_Pixel in, int amount, const std::array<uint8_t, 256>& table);

}  // namespace plain
