// Sample depths of files and formats, and the exact scaling of 8-bit
// values to deeper integers. Part of the image library.
#include "images/depth_oiio.h"

#include <vector>

using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace oiio {
namespace {

// The depths each format stores as OpenImageIO writes them; a format not
// named here stores 8-bit samples only.
std::vector<SampleDepth> Held(const std::string& format) {
    using D = SampleDepth;
    if (format == "openexr") return {D::kHalf, D::kFloat};
    if (format == "tiff") return {D::kUint8, D::kUint10, D::kUint12, D::kUint16, D::kHalf, D::kFloat};
    if (format == "dpx") return {D::kUint8, D::kUint10, D::kUint12, D::kUint16, D::kFloat};
    if (format == "png" || format == "sgi" || format == "pnm") return {D::kUint8, D::kUint16};
    return {D::kUint8};
}

}  // namespace

SampleDepth DepthOf(const ImageSpec& spec) {
    TypeDesc type = spec.format;
    // Files whose channels differ in type: the first colour channel's.
    if (!spec.channelformats.empty()) type = spec.channelformats.front();
    switch (type.basetype) {
        case TypeDesc::UINT8:
        case TypeDesc::INT8: return SampleDepth::kUint8;
        case TypeDesc::HALF: return SampleDepth::kHalf;
        case TypeDesc::FLOAT:
        case TypeDesc::DOUBLE: return SampleDepth::kFloat;
        default: break;
    }
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
    if (bits > 0 && bits <= 8) return SampleDepth::kUint8;
    if (bits == 10) return SampleDepth::kUint10;
    if (bits == 12) return SampleDepth::kUint12;
    return SampleDepth::kUint16;  // 16 bits, and the 32-bit integers, which no format here writes
}

bool FormatHolds(const std::string& format, SampleDepth depth) {
    for (SampleDepth d : Held(format))
        if (d == depth) return true;
    return false;
}

std::string DepthsHeld(const std::string& format) {
    std::string text;
    for (SampleDepth d : Held(format)) text += (text.empty() ? "" : ", ") + std::string(DepthName(d));
    return text;
}

SampleDepth OutputDepth(const std::string& format, SampleDepth input, const WriteOptions& options) {
    if (options.depth_given) return options.depth;
    if (FormatHolds(format, input)) return input;
    const std::vector<SampleDepth> held = Held(format);
    if (DepthBits(input) == 0) return held.front();  // a float input into an integer format: 8 bits, or EXR's half
    for (SampleDepth d : held)
        if (DepthBits(d) >= DepthBits(input)) return d;
    SampleDepth deepest = held.front();
    for (SampleDepth d : held)
        if (DepthBits(d) > DepthBits(deepest)) deepest = d;
    return deepest;
}

TypeDesc DepthType(SampleDepth depth) {
    switch (depth) {
        case SampleDepth::kUint8: return TypeDesc::UINT8;
        case SampleDepth::kHalf: return TypeDesc::HALF;
        case SampleDepth::kFloat: return TypeDesc::FLOAT;
        default: return TypeDesc::UINT16;
    }
}

uint32_t ScaledCode(uint8_t v, int bits) {
    const uint32_t most = (uint32_t(1) << bits) - 1;
    // v x most / 255 is never halfway between two integers (255 is odd and
    // the quotient's fraction would be 127.5/255), so adding half and
    // truncating rounds it.
    return (2 * v * most + 255) / 510;
}

uint16_t AsUint16Sample(uint32_t code, int bits) {
    if (bits >= 16) return static_cast<uint16_t>(code);
    // For 8 to 15 bits the code's top bits fill the 16 - n below it.
    return static_cast<uint16_t>((code << (16 - bits)) | (code >> (2 * bits - 16)));
}

}  // namespace oiio
}  // namespace ashgrade
