// The frame rates of image files. Part of the image library.
#include "images/frame_rate_oiio.h"

#include <cmath>
#include <cstdint>
#include <numeric>

using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace oiio {
namespace {

constexpr int kMostFps = 1000;

bool Reduced(int64_t num, int64_t den, int* out_num, int* out_den) {
    if (num <= 0 || den <= 0 || num > int64_t(kMostFps) * den) return false;
    const int64_t g = std::gcd(num, den);
    if (num / g > INT32_MAX || den / g > INT32_MAX) return false;
    *out_num = static_cast<int>(num / g);
    *out_den = static_cast<int>(den / g);
    return true;
}

// A rate stored as a decimal (DPX keeps a 32-bit float) as the fraction it
// stands for: a whole rate, one of the 1000/1001 rates (23.976 is
// 24000/1001), else thousandths. False outside (0, 1000].
bool RateOfDecimal(double fps, int* num, int* den) {
    if (!(fps > 0 && fps <= kMostFps)) return false;
    // A 32-bit float keeps about seven digits: 23.976 and 24000/1001 differ
    // in the sixth, the rates of one family from the next in the third.
    constexpr double kClose = 1e-5;
    const double whole = std::round(fps);
    if (whole >= 1 && std::abs(fps - whole) <= kClose * fps) return Reduced(static_cast<int64_t>(whole), 1, num, den);
    const double ntsc = std::round(fps * 1.001);
    if (ntsc >= 1 && std::abs(fps - ntsc * 1000 / 1001) <= kClose * fps)
        return Reduced(static_cast<int64_t>(ntsc) * 1000, 1001, num, den);
    return Reduced(std::llround(fps * 1000), 1000, num, den);
}

// A rate attribute of either kind: a rational (two integers) or a number.
bool RateOf(const OIIO::ParamValue& p, int* num, int* den) {
    const TypeDesc t = p.type();
    if ((t.basetype == TypeDesc::INT || t.basetype == TypeDesc::UINT) && t.aggregate == TypeDesc::VEC2 &&
        t.arraylen == 0) {
        const auto* v = static_cast<const int32_t*>(p.data());
        return t.basetype == TypeDesc::INT
                   ? Reduced(v[0], v[1], num, den)
                   : Reduced(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]), num, den);
    }
    if ((t.basetype == TypeDesc::FLOAT || t.basetype == TypeDesc::DOUBLE) && t.aggregate == TypeDesc::SCALAR &&
        t.arraylen == 0)
        return RateOfDecimal(p.get_float(), num, den);
    return false;
}

}  // namespace

bool StatedFrameRate(const ImageSpec& spec, int* num, int* den) {
    for (const char* name : {"FramesPerSecond", "dpx:FrameRate", "dpx:TemporalFrameRate"})
        if (const OIIO::ParamValue* p = spec.find_attribute(name))
            if (RateOf(*p, num, den)) return true;
    return false;
}

void StampFrameRate(const std::string& format, int num, int den, ImageSpec* spec) {
    if (num <= 0 || den <= 0) return;
    // A rate carried with the input's header stays as that file stored it.
    if (format == "openexr" && spec->find_attribute("FramesPerSecond") == nullptr) {
        const int rate[2] = {num, den};
        spec->attribute("FramesPerSecond", OIIO::TypeRational, rate);
    } else if (format == "dpx" && spec->find_attribute("dpx:FrameRate") == nullptr) {
        // OpenImageIO writes DPX's film header rate from this attribute only.
        spec->attribute("dpx:FrameRate", static_cast<float>(static_cast<double>(num) / den));
    }
}

}  // namespace oiio
}  // namespace ashgrade
