// Inside the image library: what an opened file's samples encode, and
// reading them as 8-bit sRGB (see colorspace.h).
#pragma once

#include <OpenImageIO/color.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

#include "images/colorspace.h"
#include "images/file_header_oiio.h"

namespace ashgrade {
namespace oiio {

struct SampleReading {
    InputEncoding encoding;
    std::string from;      // the space converted from; empty when the samples are sRGB already
    bool guessed = false;  // no metadata said, so the space is the usual one of such a file
    std::string refusal;   // why the file is not read: its metadata names a space that cannot be converted
};

// Settles the run's colour configuration and the space --input-colorspace
// names, before any file is read. Throws Failure (a usage error) for a
// configuration that cannot be read or a space it lacks.
void ConfigureColour(const ColourSettings& settings);

// What a file's metadata says its samples encode: the colour space by the
// name a configuration knows it ("KodakLog", "Rec709 limited", "linear",
// "sRGB"; empty when nothing is said) and the metadata that says it, for
// messages ("dpx:Transfer \"Printing density\"").
struct FileSays {
    std::string space, words;
};
FileSays WhatTheFileSays(const OIIO::ImageSpec& spec, const std::string& format);

// Decides from the user's choice, the file's metadata and its sample type
// (`format` as the library names it, "openexr").
SampleReading DecideEncoding(const OIIO::ImageSpec& spec, const std::string& format, InputColorSpace asked);

// The rows that one read takes at a time: a multiple of the tile height
// for a tiled file (which is read a row of tiles at a time), at least
// `wanted` rows otherwise.
int RowsPerRead(const OIIO::ImageSpec& spec, int wanted);

// Reads rows [y0, y0 + rows) of the first subimage (counted from its top)
// into `samples` (width x rows x map.layout channels, 8 bits each),
// converted as decided, and the channels beyond colour into `extras`
// (width x rows x map.extra.size() floats, as stored), unless it is null.
// For a tiled file y0 and rows are multiples of RowsPerRead's answer, or
// rows reaches the last row. Samples that are sRGB already are read exactly
// as an 8-bit read gives them. Returns false on a read or conversion
// failure, the reason left in the input's error.
bool ReadRowsAsSrgb8(OIIO::ImageInput* in, const SampleReading& how, const ChannelMap& map, int y0, int rows,
                     uint8_t* samples, float* extras);

// The conversion from 8-bit sRGB back to `to` (the inverse of the input's),
// or null when the colour configuration cannot make it.
OIIO::ColorProcessorHandle FromSrgb(const std::string& to);

// The library and its colour configuration, for notices.
std::string Converter();

}  // namespace oiio
}  // namespace ashgrade
