// What an input file's samples encode, and their conversion to 8-bit sRGB
// through OpenImageIO's colour processing. Part of the image library.
#include "images/colorspace_oiio.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/oiioversion.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "images/channels.h"

using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace oiio {
namespace {

// The colour configuration of the run: the file --colorconfig names, set
// once before any work, else the one $OCIO names, else the library's
// built-in one, which knows "linear" and "sRGB" (the IEC 61966-2-1 curve).
std::unique_ptr<OIIO::ColorConfig> g_given;
ColourSettings g_settings;

const OIIO::ColorConfig& Config() {
    static const OIIO::ColorConfig fallback;
    return g_given ? *g_given : fallback;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (OIIO::Strutil::iequals(name, n)) return true;
    return false;
}

bool IsFloat(const ImageSpec& spec) {
    return spec.format.basetype == TypeDesc::HALF || spec.format.basetype == TypeDesc::FLOAT ||
           spec.format.basetype == TypeDesc::DOUBLE;
}

// 0..1 to 0..255, rounded to nearest; what lies outside (and NaN) is
// clamped, since 8 bits hold nothing brighter than white.
uint8_t Quantise(float v) {
    // Written as a negated comparison because NaN fails every comparison: it lands here and
    // becomes 0, where a plain v <= 0 test would let it through to the cast.
    if (!(v > 0.0f)) return 0;
    // Has to come before the cast, since converting a float beyond 255 to uint8_t is undefined.
    if (v >= 1.0f) return 255;
    // The cast truncates, so adding a half first rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

std::string Converter() {
    return std::string("OpenImageIO ") + OIIO_VERSION_STRING + " (colour configuration: " + Config().configname() + ")";
}

OIIO::ColorProcessorHandle FromSrgb(const std::string& to) { return Config().createColorProcessor("sRGB", to); }

// True only when the file has no channels beyond colour, so that a raw read of all its channels
// already has the layout of the caller's sample buffer.
bool ChannelMap::Identity(int nchannels) const {
    if (nchannels != layout) return false;
    for (int c = 0; c < layout; ++c)
        if (index[c] != c) return false;
    return true;
}

bool FindChannels(const ImageSpec& spec, bool named_format, ChannelMap* map) {
    const int n = spec.nchannels;
    // Names must match exactly, case included, and the first match wins; the second bound guards
    // against a header that lists fewer names than channels.
    auto find = [&](const char* name) {
        for (int c = 0; c < n && c < static_cast<int>(spec.channelnames.size()); ++c)
            if (spec.channelnames[c] == name) return c;
        return -1;
    };
    const int r = find("R"), g = find("G"), b = find("B"), y = find("Y");
    int a = find("A");
    // Some readers give an alpha index outside their own channels (GIF says
    // 4 of 4); only one inside counts.
    if (a < 0 && spec.alpha_channel >= 0 && spec.alpha_channel < n && spec.alpha_channel != r &&
        spec.alpha_channel != g && spec.alpha_channel != b && spec.alpha_channel != y)
        a = spec.alpha_channel;
    ChannelMap m;
    // All three names are needed, and they win over Y: a file with R, G, B and Y is read as
    // colour, with Y among the extra channels.
    if (r >= 0 && g >= 0 && b >= 0) {
        m.layout = a >= 0 ? 4 : 3;
        // Without alpha index[3] is -1, which is harmless because layout is 3 and readers stop
        // there.
        m.index[0] = r, m.index[1] = g, m.index[2] = b, m.index[3] = a;
    } else if (y >= 0) {
        m.layout = a >= 0 ? 2 : 1;
        m.index[0] = y, m.index[1] = a;
    } else if (named_format) {
        return false;
    } else {
        // By position: grey, grey and alpha, RGB, RGBA.
        const int alpha = spec.alpha_channel < n ? spec.alpha_channel : a;
        // Alpha may only be last: two channels with alpha at 0, or four with alpha at 1, are
        // refused rather than read in the wrong order. Five or more unnamed channels are refused
        // too.
        const bool layout_ok = n == 1 || n == 3 || (n == 2 && alpha != 0) || (n == 4 && (alpha == 3 || alpha < 0));
        if (!layout_ok) return false;
        // The map's default indices 0, 1, 2, 3 already are the order by position, so only the
        // count is set.
        m.layout = n;
    }
    for (int c = 0; c < n; ++c) {
        bool colour = false;
        for (int k = 0; k < m.layout; ++k) colour = colour || m.index[k] == c;
        if (!colour) m.extra.push_back(c);
    }
    *map = m;
    return true;
}

// The order of the names sets the roles, and their number the layout: three names give RGB, two
// give grey and alpha. The map is written only once every name has been found.
std::string FindNamedChannels(const ImageSpec& spec, const std::string& names, ChannelMap* map) {
    std::vector<std::string> wanted;
    OIIO::Strutil::split(names, wanted, ",");
    // More than four names fit no layout, so the whole text is returned as what was not found.
    if (wanted.empty() || wanted.size() > 4) return names;
    ChannelMap m;
    m.layout = static_cast<int>(wanted.size());
    for (int k = 0; k < m.layout; ++k) {
        m.index[k] = -1;
        for (int c = 0; c < spec.nchannels && c < static_cast<int>(spec.channelnames.size()); ++c)
            if (spec.channelnames[c] == wanted[k]) m.index[k] = c;
        if (m.index[k] < 0) return wanted[k];
    }
    for (int c = 0; c < spec.nchannels; ++c) {
        bool colour = false;
        for (int k = 0; k < m.layout; ++k) colour = colour || m.index[k] == c;
        if (!colour) m.extra.push_back(c);
    }
    *map = m;
    return "";
}

void ConfigureColour(const ColourSettings& settings) {
    g_settings = settings;
    if (!settings.config.empty()) {
        auto config = std::make_unique<OIIO::ColorConfig>(settings.config);
        if (config->has_error() || config->getNumColorSpaces() == 0) {
            std::string why = config->geterror();
            throw Failure(kExitUsage, "--colorconfig " + settings.config +
                                          ": not a colour configuration that can be read" +
                                          (why.empty() ? std::string() : ": " + Failure::OneLine(why)));
        }
        g_given = std::move(config);
    }
    const std::string& space = settings.input_space;
    if (!space.empty() && !Config().createColorProcessor(space, "sRGB")) {
        OIIO::geterror();
        throw Failure(kExitUsage, "--input-colorspace " + space + ": the colour configuration (" +
                                      Config().configname() + ") has no space of that name that converts to sRGB; " +
                                      "it has " + OIIO::Strutil::join(Config().getColorSpaceNames(), ", "));
    }
}

namespace {

// A DPX's transfer characteristic as the colour configuration's space
// names it; empty for none named.
std::string DpxTransferSpace(const std::string& transfer) {
    if (IsOneOf(transfer, {"Printing density", "Logarithmic"})) return "KodakLog";
    if (IsOneOf(transfer, {"ITU-R 709-4", "SMPTE 274M"})) return "Rec709";
    if (IsOneOf(transfer, {"Linear"})) return "linear";
    if (transfer.empty() || IsOneOf(transfer, {"User defined", "Undefined"})) return "";
    return transfer;  // a configuration may know it by this name
}

// A DPX whose reference codes are video's black and white (64 and 940 at
// 10 bits) holds video range.
bool DpxVideoRange(const ImageSpec& spec) {
    const int bits = std::max(8, spec.get_int_attribute("oiio:BitsPerSample", 8));
    const int low = spec.get_int_attribute("dpx:LowData", -1), high = spec.get_int_attribute("dpx:HighData", -1);
    return low == (16 << (bits - 8)) && high == (235 << (bits - 8));
}

}  // namespace

FileSays WhatTheFileSays(const ImageSpec& spec, const std::string& format) {
    FileSays says;
    if (format == "dpx") {
        const std::string transfer = spec.get_string_attribute("dpx:Transfer");
        says.space = DpxTransferSpace(transfer);
        if (!says.space.empty()) says.words = "dpx:Transfer \"" + transfer + "\"";
        if (DpxVideoRange(spec)) {
            says.space = (says.space.empty() ? std::string("sRGB") : says.space) + " limited";
            says.words += std::string(says.words.empty() ? "" : ", ") + "dpx:LowData " +
                          std::to_string(spec.get_int_attribute("dpx:LowData")) + " and dpx:HighData " +
                          std::to_string(spec.get_int_attribute("dpx:HighData")) + " (video range)";
        }
        return says;
    }
    // EXR's reader says "Linear" of every file; the file's own word is its
    // colour interchange identifier.
    std::string said = format == "openexr" ? std::string(spec.get_string_attribute("colorInteropID")) : std::string();
    std::string key = "colorInteropID";
    if (said.empty()) said = spec.get_string_attribute("oiio:ColorSpace"), key = "oiio:ColorSpace";
    if (said.empty()) return says;
    says.words = key + " \"" + said + "\"";
    if (IsOneOf(said, {"linear", "scene_linear", "lin_srgb", "lin_rec709", "lin_rec709_scene"}))
        says.space = "linear";
    else if (IsOneOf(said, {"srgb", "srgb_texture", "srgb - texture", "srgb_rec709_scene"}))
        says.space = "sRGB";
    else
        says.space = said;
    return says;
}

SampleReading DecideEncoding(const ImageSpec& spec, const std::string& format, InputColorSpace asked) {
    SampleReading r;
    auto decide = [&](const std::string& space, const std::string& from, const std::string& reason) {
        r.encoding.space = space;
        r.encoding.reason = reason;
        r.from = from;
        r.encoding.converted = !from.empty();
        if (r.encoding.converted) r.encoding.converter = Converter();
        return r;
    };
    if (asked == InputColorSpace::kSrgb) return decide("sRGB", "", "--input-colorspace srgb");
    if (asked == InputColorSpace::kLinear) return decide("scene-linear", "linear", "--input-colorspace linear");
    if (asked == InputColorSpace::kNamed) {
        const std::string& named = g_settings.input_space;
        return decide(named, named, "--input-colorspace " + named);
    }

    const FileSays says = WhatTheFileSays(spec, format);
    if (says.space == "sRGB") return decide("sRGB", "", "the file's metadata " + says.words);
    if (says.space == "linear") return decide("scene-linear", "linear", "the file's metadata " + says.words);
    if (!says.space.empty()) {
        if (Config().createColorProcessor(says.space, "sRGB"))
            return decide(says.space, says.space, "the file's metadata " + says.words);
        OIIO::geterror();
        // A PNG's gamma of 2.2 (gAMA 0.45455 without an sRGB chunk) is what
        // sRGB's curve was made to approximate (within 9 of 255 levels, in
        // the darkest tones): without a configuration that knows it, it is
        // taken as sRGB, as it always was, and said so.
        if (IsOneOf(says.space, {"GammaCorrected2.2", "Gamma2.2"})) {
            r.guessed = true;
            return decide("sRGB", "", "the file's metadata " + says.words + ", which sRGB's curve approximates");
        }
        r.refusal =
            "the file's metadata " + says.words + " names samples in \"" + says.space +
            "\", which the colour configuration (" + Config().configname() +
            ") cannot convert to the sRGB the look expects; --input-colorspace srgb takes the samples as "
            "they are, or --colorconfig FILE converts them with a configuration that has that space" +
            (g_settings.own_config.empty() ? std::string() : " (the tool's own: " + g_settings.own_config + ")");
        return r;
    }
    r.guessed = true;
    if (format == "openexr" && IsFloat(spec))
        return decide("scene-linear", "linear", "float EXR without colour-space metadata");
    return decide("sRGB", "", "no colour-space metadata");
}

int RowsPerRead(const ImageSpec& spec, int wanted) {
    if (spec.tile_width <= 0) return std::max(1, wanted);
    const int tile = std::max(1, spec.tile_height);
    // Rounds down to whole tiles but never below one: for 64 wanted rows, tiles 48 high give 48,
    // and tiles 128 high give 128.
    return std::max(1, wanted / tile) * tile;
}

namespace {

// Rows [y, y + rows) in the file's own layout: scanlines, or the rows of
// tiles that cover them (tiled files crash the library's scanline reads).
bool ReadRows(OIIO::ImageInput* in, int y, int rows, TypeDesc type, void* data) {
    const ImageSpec& spec = in->spec();
    const int n = spec.nchannels;
    // Rows are counted from the top of the data window, while the library wants image coordinates,
    // so spec.y is added; an EXR window may start anywhere, even below zero.
    return spec.tile_width > 0 ? in->read_tiles(0, 0, spec.x, spec.x + spec.width, spec.y + y, spec.y + y + rows,
                                                spec.z, spec.z + 1, 0, n, type, data)
                               : in->read_scanlines(0, 0, spec.y + y, spec.y + y + rows, spec.z, 0, n, type, data);
}

}  // namespace

bool ReadRowsAsSrgb8(OIIO::ImageInput* in, const SampleReading& how, const ChannelMap& map, int y0, int rows_wanted,
                     uint8_t* samples, float* extras) {
    const ImageSpec& spec = in->spec();
    const int n = spec.nchannels;
    const int k = map.layout;
    const size_t ne = map.extra.size();
    const int y_end = std::min(spec.height, y0 + rows_wanted);
    // Identity also means there are no extra channels, so `extras` has nothing to receive on this
    // path.
    if (!how.encoding.converted && map.Identity(n)) return ReadRows(in, y0, y_end - y0, TypeDesc::UINT8, samples);

    OIIO::ColorProcessorHandle processor;
    if (how.encoding.converted) {
        processor = Config().createColorProcessor(how.from, "sRGB");
        if (!processor) {
            in->errorfmt("the colour configuration ({}) cannot convert {} to sRGB", Config().configname(), how.from);
            return false;
        }
    }
    // Colour is converted without its alpha: associated colour (EXR's, for
    // one) is divided by alpha first, and the result stays unassociated, as
    // 8-bit files and the effect keep it.
    const bool has_alpha = k == 2 || k == 4;
    // A missing attribute reads as 0, and so counts as associated.
    const bool associated = has_alpha && spec.get_int_attribute("oiio:UnassociatedAlpha") == 0;

    // A strip at a time, so that the float copy stays small however large
    // the frame.
    const int strip = RowsPerRead(spec, 64);
    const size_t width = static_cast<size_t>(spec.width);
    std::vector<float> file(width * static_cast<size_t>(strip) * static_cast<size_t>(n));
    std::vector<float> rgba(width * static_cast<size_t>(strip) * 4);
    for (int y = y0; y < y_end; y += strip) {
        const int rows = std::min(strip, y_end - y);
        if (!ReadRows(in, y, rows, TypeDesc::FLOAT, file.data())) return false;
        const size_t pixels = width * static_cast<size_t>(rows);
        float* extra_out = extras != nullptr ? extras + static_cast<size_t>(y - y0) * width * ne : nullptr;
        for (size_t i = 0; i < pixels; ++i) {
            const float* s = file.data() + i * n;
            float* d = rgba.data() + 4 * i;
            // Grey is spread over three channels because the conversion works on RGB; ToChannels
            // brings it back to the file's layout at the end.
            if (k <= 2) {
                d[0] = d[1] = d[2] = s[map.index[0]];
                d[3] = k == 2 ? s[map.index[1]] : 1.0f;
            } else {
                d[0] = s[map.index[0]], d[1] = s[map.index[1]], d[2] = s[map.index[2]];
                d[3] = k == 4 ? s[map.index[3]] : 1.0f;
            }
            // Copied from the file's samples before any conversion, so these channels keep their
            // stored values.
            if (extra_out != nullptr)
                for (size_t e = 0; e < ne; ++e) *extra_out++ = s[map.extra[e]];
        }
        if (processor) {
            ImageSpec strip_spec(spec.width, rows, 4, TypeDesc::FLOAT);
            strip_spec.alpha_channel = 3;
            // The buffer wraps rgba's memory rather than copying it, so the steps below change
            // rgba in place.
            OIIO::ImageBuf buffer(strip_spec, rgba.data());
            // Must precede the conversion, because the sRGB curve is not linear: a stored 0.25 at
            // alpha 0.5 is really colour 0.5, and that is the value to convert.
            if (associated) OIIO::ImageBufAlgo::unpremult(buffer, buffer);
            if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor.get(), /*unpremult=*/false)) {
                in->errorfmt("colour conversion from {} to sRGB failed: {}", how.from, buffer.geterror());
                return false;
            }
        }
        uint8_t* out = samples + static_cast<size_t>(y - y0) * width * k;
        for (size_t i = 0; i < pixels; ++i) {
            const float* c = rgba.data() + 4 * i;
            // Alpha is quantised as it stands, without the colour curve.
            out = ToChannels(out, k, Rgba<uint8_t>{Quantise(c[0]), Quantise(c[1]), Quantise(c[2]), Quantise(c[3])});
        }
    }
    return true;
}

}  // namespace oiio
}  // namespace ashgrade
