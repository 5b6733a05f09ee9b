#include "images/colorspace.h"

#include "base/failure.h"

namespace ashgrade {

InputColorSpace ParseInputColorSpace(const std::string& text) {
    if (text == "auto") return InputColorSpace::kAuto;
    if (text == "srgb") return InputColorSpace::kSrgb;
    if (text == "linear") return InputColorSpace::kLinear;
    throw Failure(kExitUsage, "--input-colorspace " + text + ": expected srgb, linear or auto");
}

std::string InputEncoding::Describe() const {
    std::string text = space + " (" + reason + ")";
    if (converted) text += ", converted to 8-bit sRGB by " + converter;
    return text;
}

}  // namespace ashgrade
