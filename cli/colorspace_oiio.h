// Inside the image library: what an opened file's samples encode, and
// reading them as 8-bit sRGB (see colorspace.h).
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

#include "colorspace.h"

namespace ashgrade {
namespace oiio {

struct SampleReading {
    InputEncoding encoding;
    std::string from;   // the space converted from; empty when the samples are sRGB already
};

// Decides from the user's choice, the file's metadata and its sample type
// (`format` as the library names it, "openexr").
SampleReading DecideEncoding(const OIIO::ImageSpec& spec, const std::string& format, InputColorSpace asked);

// Reads the whole first subimage into `samples` (width x height x the
// file's channels, 8 bits each), converted as decided. Samples that are sRGB
// already are read exactly as an 8-bit read gives them. Returns false on a
// read or conversion failure, the reason left in the input's error.
bool ReadAsSrgb8(OIIO::ImageInput* in, const SampleReading& how, uint8_t* samples);

}  // namespace oiio
}  // namespace ashgrade
