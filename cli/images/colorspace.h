// What the samples of an input file encode, and how they become the 8-bit
// sRGB pixels the effect works on.
//
// The effect's look is made for display-referred 8-bit pictures. Samples in
// sRGB are converted to 8 bits as they stand (for 8-bit files, not at all).
// Scene-linear samples are first converted to sRGB with the image library's
// colour processing (the configuration $OCIO names, or the library's
// built-in one), then quantised; they are never quantised as if they were
// already display-referred.
#pragma once

#include <string>

namespace ashgrade {

enum class InputColorSpace {
    kAuto,  // the file's own colour-space metadata where the image library
            // reports one it can convert; otherwise scene-linear for float
            // EXR and sRGB for everything else
    kSrgb,
    kLinear,
};

// "auto", "srgb" or "linear", as --input-colorspace takes them.
InputColorSpace ParseInputColorSpace(const std::string& text);

// What a floating-point output's samples encode. The 8-bit result goes back
// through the inverse of an input conversion:
enum class OutputColorSpace {
    kAuto,  // what a floating-point input was taken to encode (scene-linear
            // for a float EXR); scene-linear for an 8-bit input, since
            // every EXR reader takes EXR's samples as scene-linear
    kSrgb,  // the sRGB code values as they are, 0..1
    kLinear,
};

// "auto", "srgb" or "linear", as --output-colorspace takes them.
OutputColorSpace ParseOutputColorSpace(const std::string& text);

// What a file's samples were taken to encode, as ReadPicture reports it.
struct InputEncoding {
    std::string space;       // "sRGB", "scene-linear", or the configuration's name the samples came from
    std::string reason;      // "the file's colour-space metadata \"Linear\"", "--input-colorspace linear", ...
    bool converted = false;  // went through the colour conversion
    std::string converter;   // for converted samples: the library and its configuration

    // "scene-linear (float EXR without colour-space metadata), converted to sRGB by ..."
    std::string Describe() const;
};

}  // namespace ashgrade
