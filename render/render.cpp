// The render command and its three per-pixel passes: luminance overlay,
// saturation shift, tone curve. Each pass computes in IEEE double one
// operation at a time in the order written; the build forbids contraction
// into fused multiply-adds, so every byte is the same on every platform.
#include <algorithm>
#include <cstdint>

#include "handle_size.h"
#include "render.h"
#include "suite_handler.h"

namespace {

inline uint8_t TruncToByte(double v) { return static_cast<uint8_t>(static_cast<int>(v)); }

// Both are powers of two, exact in double: multiplying by them is the same
// operation as dividing by 128 and by 65536.
constexpr double kOneOver128 = 1.0 / 128.0;      // 0.0078125
constexpr double kOneOver65536 = 1.0 / 65536.0;  // 0.0000152587890625, one 16.16 unit
static_assert(kOneOver128 == 0.0078125 && kOneOver65536 == 0.0000152587890625, "exact powers of two");

// Pass 1: overlays the pixel on its own luminance. L is centred on mid-grey,
// so channels of bright pixels move toward 255 and of dark ones toward 0, by
// L/128 of the channel's distance from the nearer end (0 up to 128, 255 above).
PF_Err OverlayMonochromeFunc8(void* refcon, A_long, A_long, PF_Pixel* in, PF_Pixel* out) {
    if (refcon == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const uint8_t a = in->alpha, r = in->red, g = in->green, b = in->blue;
    // The luminance weights of the look (close to the BT.601 ones, summing to
    // exactly 1.0), taken as doubles and added red, green, then blue.
    const double lum = ((r * 0.29891 + g * 0.58661) + b * 0.11448) - 128.0;
    // v = c (1 + L/128) for c <= 128 and c + (255 - c) L/128 above: with
    // -128 <= L < 127 both stay inside 0..255, so no clamp is needed.
    auto overlay = [lum](int c) {
        // m = c up to 128 and 255 - c above; for a byte 255 - c is c ^ 255,
        // so a mask selects it without a branch on the pixel.
        const int m = c ^ (-(c > 128) & 255);
        return TruncToByte((m * lum) * kOneOver128 + c);
    };
    out->red = overlay(r);
    out->green = overlay(g);
    out->blue = overlay(b);
    out->alpha = a;
    return PF_Err_NONE;
}

// Pass 2: converts to HSV, moves the saturation by amount/255, clamps it to
// 0..1 and converts back. Hue and value stay.
PF_Err SaturationFunc8(void* refcon, A_long, A_long, PF_Pixel* in, PF_Pixel* out) {
    if (refcon == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const int32_t amount = static_cast<const PassContext*>(refcon)->saturation;
    const int R = in->red, G = in->green, B = in->blue;
    const int mx = std::max(std::max(R, G), B);
    const int mn = std::min(std::min(R, G), B);

    double V, H = 0.0, S = 0.0;
    if (mx == mn) {
        // Grey: no hue and no saturation; sector 0 with f = 0 below.
        V = mx / 255.0;
    } else {
        // Division by 255 is correctly rounded and so strictly increasing on
        // bytes: the largest and smallest quotient are Mx / 255 and Mn / 255,
        // and V equals r exactly when R is the largest byte.
        const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
        V = mx == R ? r : (mx == G ? g : b);
        const double m = mn == R ? r : (mn == G ? g : b);
        const double delta = V - m;
        // Ties for the largest channel resolve red first, then green.
        if (mx == R) {
            H = ((g - b) * 60.0) / delta;
            if (H < 0.0) H = H + 360.0;
        } else if (mx == G) {
            H = ((b - r) * 60.0) / delta + 120.0;
        } else {
            H = ((r - g) * 60.0) / delta + 240.0;
        }
        S = delta / V;
    }

    S = S + (static_cast<double>(amount) / 255.0);
    // 1 - S is formed with the clamp: exact 0 and 1 where S is clamped.
    double one_minus_s;
    if (S > 1.0) {
        S = 1.0;
        one_minus_s = 0.0;
    } else if (S < 0.0) {
        S = 0.0;
        one_minus_s = 1.0;
    } else {
        one_minus_s = 1.0 - S;
    }

    // H < 360 - 60/255 for coloured pixels and 0 for greys, so the sector is 0..5.
    const double h = H / 60.0;
    const int i = static_cast<int>(h);
    const double f = h - i;
    const double p = one_minus_s * V;
    // In the sectors where a component rises (t = (1 - (1 - f) S) V), 1 - f
    // is formed as (1 - h) + i, not as 1 - (h - i) or 1 - f: they round
    // differently, and this is the grouping the look is defined with (the
    // others change bytes at some amounts).
    double red, green, blue;
    switch (i) {
        case 0:
            red = V;
            green = (1.0 - ((1.0 - h) + i) * S) * V;
            blue = p;
            break;
        case 1:
            red = (1.0 - f * S) * V;
            green = V;
            blue = p;
            break;
        case 2:
            red = p;
            green = V;
            blue = (1.0 - ((1.0 - h) + i) * S) * V;
            break;
        case 3:
            red = p;
            green = (1.0 - f * S) * V;
            blue = V;
            break;
        case 4:
            red = (1.0 - ((1.0 - h) + i) * S) * V;
            green = p;
            blue = V;
            break;
        default:
            red = V;
            green = p;
            blue = (1.0 - f * S) * V;
            break;
    }
    // Every component lies in 0..1, so each product lies in 0..255.
    out->red = TruncToByte(red * 255.0);
    out->green = TruncToByte(green * 255.0);
    out->blue = TruncToByte(blue * 255.0);
    out->alpha = in->alpha;
    return PF_Err_NONE;
}

// Pass 3: maps each colour channel through the instance's 256-entry tone table.
PF_Err ToneCurveFunc8(void* refcon, A_long, A_long, PF_Pixel* in, PF_Pixel* out) {
    if (refcon == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const uint8_t* table = static_cast<const uint8_t*>(refcon);
    out->alpha = in->alpha;
    out->red = table[in->red];
    out->green = table[in->green];
    out->blue = table[in->blue];
    return PF_Err_NONE;
}

// The slider's 16.16 value as a whole number, truncated toward zero
// (-25.5 gives -25, not -26).
int32_t WholeSaturation(PF_Fixed value) { return static_cast<int32_t>(static_cast<double>(value) * kOneOver65536); }

// The host's line count is 16-bit: the extent's height taken modulo 65536 as a
// signed number, so 40000 rows report -25536.
A_long LineCount(const PF_Rect& extent) {
    const uint16_t rows =
        static_cast<uint16_t>(static_cast<uint32_t>(extent.bottom) - static_cast<uint32_t>(extent.top));
    return static_cast<int16_t>(rows);
}

// The tone table: the block of the output record's sequence-data handle, or
// null when there is no handle, it refers to no block, or its block is
// shorter than the table as the handle-size query tells (the tone pass
// would read past its end). A handle handed back at resetup is kept
// unexamined, so its size is looked at here, before the pass reads it.
void* ToneTableOf(const PF_InData* in_data, PF_Handle handle) {
    if (handle == nullptr || *handle == nullptr) return nullptr;
    const uint64_t size = SequenceHandleSize(in_data, handle);
    if (size != kHandleSizeUnknown && size < kToneTableSize) return nullptr;
    return *handle;
}

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);  // 516 without a broker

    PF_LayerDef* input = &params[0]->u.ld;
    PassContext context;
    context.width = input->width;
    context.height = input->height;
    context.saturation = WholeSaturation(params[1]->u.fd.value);
    const A_long lines = LineCount(output->extent_hint);

    // 516 when the suite cannot be had; nothing is then held or released.
    const PF_Iterate8Suite1* iterate8 = suites.Iterate8Suite1();

    PF_Err err = iterate8->iterate(in_data, 0, lines, input, nullptr, &context, OverlayMonochromeFunc8, output);
    if (err == PF_Err_NONE) {
        err = iterate8->iterate(in_data, 0, lines, output, nullptr, &context, SaturationFunc8, output);
    }
    if (err == PF_Err_NONE) {
        void* table = ToneTableOf(in_data, out_data->sequence_data);
        err = iterate8->iterate(in_data, 0, lines, output, nullptr, table, ToneCurveFunc8, output);
    }
    return err;  // the suite handler releases the suite on the way out
}
