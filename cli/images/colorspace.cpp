/*
 * Maps the colour-space options' text to enum values, throwing a usage Failure for text it
 * rejects, and words an input's encoding for people to read.
 */
#include "images/colorspace.h"

#include "base/failure.h"

namespace ashgrade {

InputColorSpace ParseInputColorSpace(const std::string& text) {
    if (text == "auto") return InputColorSpace::kAuto;
    if (text == "srgb") return InputColorSpace::kSrgb;
    if (text == "linear") return InputColorSpace::kLinear;
    if (text.empty()) throw Failure(kExitUsage, "--input-colorspace: expected srgb, linear, auto or a colour space");
    // Matching is case-sensitive, so "SRGB" ends here too; the name itself must travel in
    // ColourSettings::input_space.
    return InputColorSpace::kNamed;
}

OutputColorSpace ParseOutputColorSpace(const std::string& text) {
    if (text == "auto") return OutputColorSpace::kAuto;
    if (text == "srgb") return OutputColorSpace::kSrgb;
    if (text == "linear") return OutputColorSpace::kLinear;
    // Unlike input, a configuration's space name is refused here.
    throw Failure(kExitUsage, "--output-colorspace " + text + ": expected srgb, linear or auto");
}

// SequenceCommand counts frames by this text, so equal encodings must read the same.
std::string InputEncoding::Describe() const {
    std::string text = space + " (" + reason + ")";
    if (converted) text += ", converted to 8-bit sRGB by " + converter;
    return text;
}

}  // namespace ashgrade
