// RGB to and from YCbCr (16.16 fixed point) and CIE L*a*b* (double
// precision with a few single-precision steps, sRGB primaries, D65 white).
#include "colour.h"
#include "cube.h"
#include "fpmath.h"
#include "ycbcr_fixed.h"

YCbCr RGBtoYCbCr(RGB rgb) {
    YCbCr out;
    colour_detail::ForwardFixed(rgb.r, rgb.g, rgb.b, out.y, out.cr, out.cb);
    return out;
}

RGB YCbCrtoRGB(YCbCr ycc) {
    RGB out;
    colour_detail::InverseFixed(ycc.y, ycc.cr, ycc.cb, out.r, out.g, out.b);
    return out;
}

namespace {

// sRGB decoding of one component in 0-1. 0.04045 itself is on the linear
// side.
double DecodeSrgb(double c) {
    if (c > 0.04045) {
        return PowDouble((c + 0.055) / 1.055, 2.4);
    }
    return c / 12.92;
}

// The CIE lightness function of a tristimulus ratio.
double LabF(double t) {
    if (t > 0.008856) {
        return PowDouble(t, 1.0 / 3.0);
    }
    return (903.3 * t + 16.0) / 116.0;
}

// sRGB encoding of one linear component. The three constants are used at
// their single-precision values, in double arithmetic.
double EncodeSrgb(double c) {
    constexpr double kScale = static_cast<double>(1.055f);   // 1.0549999475479126
    constexpr double kOffset = static_cast<double>(0.055f);  // 0.054999999701976776
    constexpr double kSlope = static_cast<double>(12.92f);   // 12.920000076293945
    if (c > 0.00313080728) {
        return PowDouble(c, 0.4166666666666667) * kScale - kOffset;
    }
    return kSlope * c;
}

// To the 0-255 scale, clamped. Written so that NaN fails the first test and
// becomes 255.
float ScaleAndClamp(double c) {
    const double v = 255.0 * c;
    if (v < 255.0) {
        return v > 0.0 ? static_cast<float>(v) : 0.0f;
    }
    return 255.0f;
}

}  // namespace

XYZ RGBtoLab(XYZ rgb) {
    const double r = DecodeSrgb(static_cast<double>(rgb.x) / 255.0);
    const double g = DecodeSrgb(static_cast<double>(rgb.y) / 255.0);
    const double b = DecodeSrgb(static_cast<double>(rgb.z) / 255.0);

    // Linear sRGB to XYZ, each row divided by its D65 white value (on the
    // 0-100 scale) and multiplied back by 100. The division and the
    // multiplication by 100 in Y are both carried out on purpose: they round.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 95.0467 * 100.0;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.072175 * b) / 100.0 * 100.0;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 108.8969 * 100.0;

    const double fx = LabF(x);
    const double fy = LabF(y);
    const double fz = LabF(z);
    XYZ lab;
    lab.x = static_cast<float>(116.0 * fy - 16.0);
    lab.y = static_cast<float>(500.0 * (fx - fy));
    lab.z = static_cast<float>(200.0 * (fy - fz));
    return lab;
}

XYZ LabToRGB(XYZ lab) {
    double x, y, z;
    // One branch for all three components, chosen from L* alone. NaN fails
    // the comparison and takes the cubic branch.
    if (static_cast<double>(lab.x) < 7.9996) {
        // Linear branch. The quotients are single precision; sums and products
        // double. The white factors are the single-precision values of 0.950456
        // and 1.088754. 3893.5 and 1557.4 are 500 and 200 times 903.3 / 116.
        const float yf = lab.x / 903.3f;
        y = yf;
        x = (static_cast<double>(lab.y / 3893.5f) + y) * static_cast<double>(0.950456f);
        z = (y - static_cast<double>(lab.z / 1557.4f)) * static_cast<double>(1.088754f);
    } else {
        // Cubic branch: the f values in single precision, the cube in the
        // platform's form (cube.h).
        const float fy = (lab.x + 16.0f) / 116.0f;
        const float fx = lab.y / 500.0f + fy;
        const float fz = fy - lab.z / 200.0f;
        y = colour_detail::LabCube(fy);
        x = 0.950456 * colour_detail::LabCube(fx);
        z = 1.088754 * colour_detail::LabCube(fz);
    }

    const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    const double g = -0.969266 * x + 1.8760108 * y + 0.041556 * z;
    const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;

    XYZ rgb;
    rgb.x = ScaleAndClamp(EncodeSrgb(r));
    rgb.y = ScaleAndClamp(EncodeSrgb(g));
    rgb.z = ScaleAndClamp(EncodeSrgb(b));
    return rgb;
}
