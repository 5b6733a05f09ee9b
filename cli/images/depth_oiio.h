// Inside the image library: the sample depths of files and formats, and
// the 8-bit look's values scaled exactly to a deeper integer depth (see
// image_io.h's WritePicture).
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

#include "images/image_io.h"

namespace ashgrade {
namespace oiio {

// What a file's samples are, from its header (the type of its colour
// channels and the bits it says each keeps).
SampleDepth DepthOf(const OIIO::ImageSpec& spec);

// Whether the library's format of this name ("png") stores samples of this
// depth, and the depths it does, for messages ("uint8, uint16").
bool FormatHolds(const std::string& format, SampleDepth depth);
std::string DepthsHeld(const std::string& format);

// The depth an output of `format` is written at: `asked` when given, else
// the input's where the format holds it, else for an integer input the next
// integer depth up that it holds (or its deepest), else 8 bits.
SampleDepth OutputDepth(const std::string& format, SampleDepth input, const WriteOptions& options);

// The sample type an output of this depth is written with, and the bits it
// keeps of each (0 where the type says it all).
OIIO::TypeDesc DepthType(SampleDepth depth);

// round(v x (2^bits - 1) / 255), exactly; for 16 bits, v x 257.
uint32_t ScaledCode(uint8_t v, int bits);

// An n-bit code as the 16-bit sample the library writes it from: its bits
// repeated down to 16, so that a writer keeping the top n bits (DPX's and
// TIFF's do) stores the code itself, and one rounding gets it too.
uint16_t AsUint16Sample(uint32_t code, int bits);

}  // namespace oiio
}  // namespace ashgrade
