// The 8-bit result written at the output's depth: scaled exactly to deeper
// integers, or put back through the inverse of the input's conversion (a
// log scan goes back to log), with the input's metadata carried. Part of
// the image library.
#include "images/sample_output_oiio.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

#include "images/bands.h"
#include "images/channels.h"
#include "images/colorspace_oiio.h"
#include "images/depth_oiio.h"
#include "images/file_header_oiio.h"

using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace oiio {
namespace {

using OIIO::Strutil::iequals;
using OIIO::Strutil::istarts_with;

// Whether an input's attribute goes along: the library's own ("oiio:") and
// the profile (carried apart) never; another format's own never; a DPX's
// reference codes and packing only at the input's depth, its descriptor
// only for as many channels.
bool Carried(const std::string& name, bool same_format, bool same_depth, bool same_channels) {
    if (istarts_with(name, "oiio:") || iequals(name, "ICCProfile")) return false;
    if (!same_format) return !iequals(name, "compression") && name.find(':') == std::string::npos;
    if (!same_depth && (iequals(name, "dpx:LowData") || iequals(name, "dpx:HighData") || iequals(name, "dpx:Packing")))
        return false;
    if (!same_channels && iequals(name, "dpx:ImageDescriptor")) return false;
    return true;
}

// A picture's samples for `bits`-bit codes (0: floats), one value per 8-bit
// value, so that the 8-bit result is scaled exactly.
template <typename T>
std::array<T, 256> ScaleTable(int bits) {
    std::array<T, 256> table{};
    for (int v = 0; v < 256; ++v) {
        if constexpr (std::is_floating_point_v<T>) {
            table[v] = static_cast<T>(v / 255.0);
        } else if (bits == 8) {
            table[v] = static_cast<T>(v);
        } else {
            table[v] = static_cast<T>(AsUint16Sample(ScaledCode(static_cast<uint8_t>(v), bits), bits));
        }
    }
    return table;
}

// A converted value as a `bits`-bit sample (0: as it is), clamped to 0..1.
template <typename T>
T Quantised(float v, int bits) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        const uint32_t most = (uint32_t(1) << bits) - 1;
        const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        const uint32_t code = static_cast<uint32_t>(c * static_cast<float>(most) + 0.5f);
        return static_cast<T>(bits == 8 ? code : AsUint16Sample(code, bits));
    }
}

}  // namespace

void CarryMetadata(const ImageSpec& in, const std::string& in_format, const std::string& format, int n,
                   SampleDepth input_depth, SampleDepth depth, ImageSpec* out) {
    const bool same_format = in_format == format;
    const bool same_channels = in.nchannels == n;
    for (const OIIO::ParamValue& p : in.extra_attribs)
        if (Carried(p.name().string(), same_format, input_depth == depth, same_channels))
            out->extra_attribs.push_back(p);
}

std::string OutputSpace(OutputColorSpace colorspace, const std::string& converted_from, std::string* reason) {
    switch (colorspace) {
        case OutputColorSpace::kSrgb: *reason = "--output-colorspace srgb"; return "";
        case OutputColorSpace::kLinear: *reason = "--output-colorspace linear"; return "linear";
        default: *reason = "as the input was taken"; return converted_from;
    }
}

SampleOutput::SampleOutput(const std::string& format, const minihost::Image& argb, int n, const Picture* like,
                           SampleDepth depth, OutputColorSpace colorspace)
    : n_(n), depth_(depth) {
    spec_ = ImageSpec(argb.width, argb.height, n, DepthType(depth));
    if (DepthBits(depth) != 0 && DepthBits(depth) != 8 && DepthBits(depth) != 16)
        spec_.attribute("oiio:BitsPerSample", DepthBits(depth));
    if (n == 2 || n == 4) {
        spec_.alpha_channel = n - 1;
        spec_.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (n == 2) spec_.channelnames = {"Y", "A"};
    if (n == 1) spec_.channelnames = {"Y"};
    // The formats of scans and plates carry their input's header; the
    // others are written as the library writes them by default.
    const FileHeader* header = like != nullptr ? like->header.get() : nullptr;
    if (header != nullptr && (format == "dpx" || format == "tiff"))
        CarryMetadata(header->spec, header->format, format, n, like->depth, depth, &spec_);

    // Integer samples go back to the space they came in (a log scan to log,
    // video to video range); scene-linear ones, and floating-point ones,
    // which an integer file holds poorly in their own space, stay sRGB.
    std::string reason;
    const bool put_back = header != nullptr && !header->float_samples && header->converted_from != "linear";
    to_ = OutputSpace(colorspace, put_back ? header->converted_from : std::string(), &reason);
    if (!to_.empty()) {
        processor_ = FromSrgb(to_);
        converted_ = std::string(DepthName(depth)) + " samples in " + to_ + " (" + reason +
                     "), converted from the 8-bit sRGB result by " + Converter();
    }
    // A DPX's transfer and reference codes say what its input held; samples
    // in another space (a log scan written as sRGB) leave them behind.
    if (header != nullptr && to_ != header->converted_from)
        for (const char* name : {"dpx:Transfer", "dpx:LowData", "dpx:HighData"}) spec_.erase_attribute(name);
    // The file says what it holds; a DPX's transfer, where it carries the
    // input's, says it already (the library's word would replace it). A
    // TIFF would say it in an EXIF directory, which its writer reads back,
    // and the tool's writer streams. sRGB is what readers take by default.
    const bool transfer_carried = format == "dpx" && !spec_.get_string_attribute("dpx:Transfer").empty();
    if (!transfer_carried && format != "tiff" && !to_.empty()) spec_.attribute("oiio:ColorSpace", to_);
}

bool SampleOutput::Convert(float* rgba, int width, int rows) {
    ImageSpec band_spec(width, rows, 4, TypeDesc::FLOAT);
    band_spec.alpha_channel = 3;
    OIIO::ImageBuf buffer(band_spec, rgba);
    if (OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor_.get(), /*unpremult=*/false)) return true;
    error_ = "colour conversion from sRGB to " + to_ + " failed: " + buffer.geterror();
    return false;
}

bool SampleOutput::Write(OIIO::ImageOutput* out, const minihost::Image& argb) {
    if (!to_.empty() && !processor_) {
        error_ = "the colour configuration cannot convert sRGB to " + to_;
        return false;
    }
    auto write = [&](auto zero, TypeDesc type) {
        using T = decltype(zero);
        const int bits = std::is_floating_point_v<T> ? 0 : std::max(8, DepthBits(depth_));
        const std::array<T, 256> table = ScaleTable<T>(bits);
        const size_t width = static_cast<size_t>(argb.width);
        const int32_t band = WriteBandRows(argb.width);
        std::vector<T> samples(width * static_cast<size_t>(band) * static_cast<size_t>(n_));
        std::vector<float> rgba(processor_ ? width * static_cast<size_t>(band) * 4 : 0);
        for (int32_t y0 = 0; y0 < argb.height; y0 += band) {
            const int32_t y1 = std::min(argb.height, y0 + band);
            T* d = samples.data();
            if (!processor_) {
                for (int32_t y = y0; y < y1; ++y) {
                    const PF_Pixel* p = argb.row(y);
                    for (int32_t x = 0; x < argb.width; ++x)
                        d = ToChannels(
                            d, n_, Rgba<T>{table[p[x].red], table[p[x].green], table[p[x].blue], table[p[x].alpha]});
                }
            } else {
                float* f = rgba.data();
                for (int32_t y = y0; y < y1; ++y) {
                    const PF_Pixel* p = argb.row(y);
                    for (int32_t x = 0; x < argb.width; ++x, f += 4)
                        f[0] = p[x].red / 255.0f, f[1] = p[x].green / 255.0f, f[2] = p[x].blue / 255.0f,
                        f[3] = p[x].alpha / 255.0f;
                }
                if (!Convert(rgba.data(), argb.width, y1 - y0)) return false;
                // Alpha is no colour: scaled as it is.
                const float* c = rgba.data();
                for (int32_t y = y0; y < y1; ++y) {
                    const PF_Pixel* p = argb.row(y);
                    for (int32_t x = 0; x < argb.width; ++x, c += 4)
                        d = ToChannels(d, n_,
                                       Rgba<T>{Quantised<T>(c[0], bits), Quantised<T>(c[1], bits),
                                               Quantised<T>(c[2], bits), table[p[x].alpha]});
                }
            }
            if (!out->write_scanlines(y0, y1, 0, type, samples.data())) {
                error_ = out->geterror();
                return false;
            }
        }
        return true;
    };
    switch (depth_) {
        case SampleDepth::kUint8: return write(uint8_t{0}, TypeDesc::UINT8);
        case SampleDepth::kHalf:
        case SampleDepth::kFloat: return write(float{0}, TypeDesc::FLOAT);
        default: return write(uint16_t{0}, TypeDesc::UINT16);
    }
}

}  // namespace oiio
}  // namespace ashgrade
