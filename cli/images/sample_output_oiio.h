// Inside the image library: writing the 8-bit result into a format of
// integer (or, for TIFF and DPX, floating-point) samples at the depth the
// output keeps, with the input's metadata where the format is its own (see
// image_io.h's WritePicture).
#pragma once

#include <OpenImageIO/color.h>
#include <OpenImageIO/imageio.h>

#include <string>

#include "images/image_io.h"

namespace ashgrade {
namespace oiio {

// What an output keeps of its input's header: the attributes that describe
// the picture, and those of its own format (a DPX's transfer and film
// headers, a TIFF's compression) when the output is of that format, less
// what no longer holds (a DPX's reference codes at another depth).
// `input_depth` is the input's, `depth` the output's.
void CarryMetadata(const OIIO::ImageSpec& in, const std::string& in_format, const std::string& format, int n,
                   SampleDepth input_depth, SampleDepth depth, OIIO::ImageSpec* out);

// The space an output's samples are put in ("" for the 8-bit sRGB result as
// it is): the one the input was converted from unless `colorspace` says.
// `reason` gets why, for the notice.
std::string OutputSpace(OutputColorSpace colorspace, const std::string& converted_from, std::string* reason);

class SampleOutput {
public:
    // Settles the header for argb written as `n` colour channels of
    // `format`, at `depth`; `like` is the picture it was made from when the
    // sizes agree, else null.
    SampleOutput(const std::string& format, const minihost::Image& argb, int n, const Picture* like, SampleDepth depth,
                 OutputColorSpace colorspace);

    OIIO::ImageSpec& spec() { return spec_; }

    // What was converted, for a notice; empty when the samples are the 8-bit
    // result itself, scaled to the depth.
    const std::string& converted() const { return converted_; }

    // Writes the pixels a band of rows at a time; false on a failure, the
    // reason in error().
    bool Write(OIIO::ImageOutput* out, const minihost::Image& argb);
    const std::string& error() const { return error_; }

private:
    bool Convert(float* rgba, int width, int rows);

    OIIO::ImageSpec spec_;
    int n_ = 4;
    SampleDepth depth_ = SampleDepth::kUint8;
    std::string to_;
    OIIO::ColorProcessorHandle processor_;
    std::string converted_;
    std::string error_;
};

}  // namespace oiio
}  // namespace ashgrade
