// The 8-bit result written into EXR: back through the inverse of the input's
// conversion (or from sRGB to scene-linear for an 8-bit input), as half
// floats, colour associated with alpha, in the input's windows and with its
// metadata and the channels the look does not touch. Part of the image
// library.
#include "images/float_output_oiio.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>

#include "images/bands.h"
#include "images/colorspace_oiio.h"
#include "images/file_header_oiio.h"
#include "images/sample_output_oiio.h"

using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace oiio {
namespace {

// EXR keeps half, float and 32-bit unsigned channels; others travel as float.
TypeDesc ExtraType(const ImageSpec& spec, int channel) {
    const TypeDesc t = spec.channelformat(channel);
    if (t == TypeDesc::HALF || t == TypeDesc::FLOAT || t == TypeDesc::UINT32) return t;
    return TypeDesc::FLOAT;
}

}  // namespace

bool IsFloatFormat(const std::string& format) { return format == "openexr"; }

FloatOutput::FloatOutput(const std::string& format, const minihost::Image& argb, int n, const Picture* like,
                         SampleDepth depth, OutputColorSpace colorspace)
    : n_(n) {
    const FileHeader* header = like != nullptr ? like->header.get() : nullptr;
    // The header belongs to this picture only when the sizes agree (a
    // contact sheet is made from a picture, not of it).
    if (header != nullptr && (header->spec.width != argb.width || header->spec.height != argb.height)) header = nullptr;

    std::string reason;
    if (colorspace == OutputColorSpace::kAuto && !(header != nullptr && header->float_samples)) {
        to_ = "linear";
        reason = "EXR's samples are scene-linear";
    } else {
        to_ = OutputSpace(colorspace, header != nullptr ? header->converted_from : std::string(), &reason);
    }
    if (!to_.empty()) processor_ = FromSrgb(to_);

    const TypeDesc type = depth == SampleDepth::kFloat ? TypeDesc::FLOAT : TypeDesc::HALF;
    spec_ = ImageSpec(argb.width, argb.height, n, type);
    if (n == 2 || n == 4) spec_.alpha_channel = n - 1;
    static const std::vector<std::string> kNames[] = {{"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    spec_.channelnames = kNames[n - 1];
    std::vector<std::string> carried;
    if (header != nullptr) {
        const ImageSpec& in = header->spec;
        spec_.x = in.x, spec_.y = in.y;
        spec_.full_x = in.full_x, spec_.full_y = in.full_y;
        spec_.full_width = in.full_width, spec_.full_height = in.full_height;
        CarryMetadata(in, header->format, format, n, like->depth, depth, &spec_);
        if (!header->extra.empty() && !header->extra_samples.empty()) {
            header_ = header;
            spec_.channelformats.assign(static_cast<size_t>(n), type);
            for (int c : header->extra) {
                spec_.channelnames.push_back(in.channel_name(c));
                spec_.channelformats.push_back(ExtraType(in, c));
                carried.push_back(in.channel_name(c));
            }
            spec_.nchannels = static_cast<int>(spec_.channelnames.size());
        }
    }
    Label();

    converted_ = std::string("written as ") + (type == TypeDesc::FLOAT ? "floats" : "half floats") + ", ";
    if (to_.empty()) {
        converted_ += "the 8-bit sRGB code values as they are (" + reason + ")";
    } else {
        converted_ += (to_ == "linear" ? std::string("scene-linear") : to_) + " (" + reason +
                      "), converted from 8-bit sRGB by " + Converter();
    }
    if (n == 2 || n == 4) converted_ += ", colour associated with alpha";
    if (!carried.empty()) converted_ += ", channels " + OIIO::Strutil::join(carried, ",") + " carried as they were";
}

void FloatOutput::Label() {
    spec_.attribute("oiio:ColorSpace", to_.empty() ? "sRGB" : to_);
    // EXR's reader takes every file as linear; the colour interchange
    // identifier says otherwise, and the primaries (sRGB's are Rec.709's,
    // white D65) unless the input gave its own.
    spec_.erase_attribute("colorInteropID");
    if (to_.empty() || to_ == "linear")
        spec_.attribute("colorInteropID", to_.empty() ? "srgb_rec709_scene" : "lin_rec709_scene");
    if (spec_.find_attribute("chromaticities") == nullptr) {
        static const float kRec709[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
        spec_.attribute("chromaticities", TypeDesc(TypeDesc::FLOAT, 8), kRec709);
    }
}

bool FloatOutput::Write(OIIO::ImageOutput* out, const minihost::Image& argb) {
    if (!to_.empty() && !processor_) {
        error_ = "the colour configuration cannot convert sRGB to " + to_;
        return false;
    }
    const size_t width = static_cast<size_t>(argb.width);
    const size_t ne = header_ != nullptr ? header_->extra.size() : 0;
    const size_t nc = static_cast<size_t>(n_) + ne;
    const int32_t band = WriteBandRows(argb.width);
    std::vector<float> rgba(width * static_cast<size_t>(band) * 4);
    std::vector<float> samples(width * static_cast<size_t>(band) * nc);
    const bool alpha = n_ == 2 || n_ == 4;
    // sRGB and scene-linear keep white at 1; another space may reach beyond.
    const bool unit = to_.empty() || to_ == "linear";
    for (int32_t y0 = 0; y0 < argb.height; y0 += band) {
        const int32_t y1 = std::min(argb.height, y0 + band);
        const int32_t rows = y1 - y0;
        float* d = rgba.data();
        for (int32_t y = y0; y < y1; ++y) {
            const PF_Pixel* p = argb.row(y);
            for (int32_t x = 0; x < argb.width; ++x, d += 4) {
                d[0] = p[x].red / 255.0f, d[1] = p[x].green / 255.0f, d[2] = p[x].blue / 255.0f;
                d[3] = p[x].alpha / 255.0f;
            }
        }
        if (processor_) {
            ImageSpec band_spec(argb.width, rows, 4, TypeDesc::FLOAT);
            band_spec.alpha_channel = 3;
            OIIO::ImageBuf buffer(band_spec, rgba.data());
            if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor_.get(), /*unpremult=*/false)) {
                error_ = "colour conversion from sRGB to " + to_ + " failed: " + buffer.geterror();
                return false;
            }
        }
        const size_t pixels = width * static_cast<size_t>(rows);
        const float* extras = ne != 0 ? header_->extra_samples.data() + static_cast<size_t>(y0) * width * ne : nullptr;
        float* s = samples.data();
        for (size_t i = 0; i < pixels; ++i) {
            const float* c = rgba.data() + 4 * i;
            // Associated: colour times alpha, so that colour never exceeds
            // alpha (the conversion keeps 1 at 1).
            const float a = alpha ? c[3] : 1.0f;
            auto colour = [a, unit](float v) { return (unit ? std::min(v, 1.0f) : v) * a; };
            if (n_ <= 2) {
                *s++ = colour(c[0]);
            } else {
                *s++ = colour(c[0]), *s++ = colour(c[1]), *s++ = colour(c[2]);
            }
            if (alpha) *s++ = a;
            for (size_t e = 0; e < ne; ++e) *s++ = *extras++;
        }
        if (!out->write_scanlines(spec_.y + y0, spec_.y + y1, spec_.z, TypeDesc::FLOAT, samples.data())) {
            error_ = out->geterror();
            return false;
        }
    }
    return true;
}

}  // namespace oiio
}  // namespace ashgrade
