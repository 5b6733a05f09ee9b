// Inside the image library: writing the 8-bit result into a floating-point
// format (EXR), whose readers take its samples as scene-linear, colour
// associated with alpha (see image_io.h's WritePicture).
#pragma once

#include <OpenImageIO/color.h>
#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "images/colorspace.h"
#include "images/image_io.h"

namespace ashgrade {
namespace oiio {

// Whether the library's format of this name keeps floating-point samples
// only, so that 8-bit values written into it would be read as linear light.
bool IsFloatFormat(const std::string& format);

class FloatOutput {
public:
    // Settles the file's header for argb written as `n` colour channels
    // (grey, grey and alpha, RGB, RGBA), `like` giving the file it was read
    // from; `format` names the output's format.
    FloatOutput(const std::string& format, const minihost::Image& argb, int n, const Picture* like, SampleDepth depth,
                OutputColorSpace colorspace);

    const OIIO::ImageSpec& spec() const { return spec_; }

    // What was assumed, converted and carried, for one notice; and what was
    // left out, for another (empty when nothing was).
    const std::string& converted() const { return converted_; }

    // Writes the pixels, a band of rows at a time; false on a failure, the
    // reason in error().
    bool Write(OIIO::ImageOutput* out, const minihost::Image& argb);
    const std::string& error() const { return error_; }

private:
    void Label();  // what the samples are, as readers look for it

    OIIO::ImageSpec spec_;
    int n_ = 4;
    std::string to_;  // the space written; empty for sRGB code values
    OIIO::ColorProcessorHandle processor_;
    const FileHeader* header_ = nullptr;  // with the channels beyond colour, when they are carried
    std::string converted_;
    std::string error_;
};

}  // namespace oiio
}  // namespace ashgrade
