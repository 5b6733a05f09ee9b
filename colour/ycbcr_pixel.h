// Internal to the YCbCr frame loops: one pixel of each conversion, with the
// limits that take the 16.16 results back into bytes. The plain loops
// (ycbcr_frame.cpp) are made of these, and the vector ones take the pixels
// that do not fill a vector with them.
#pragma once

#include "ycbcr_fixed.h"

namespace colour_detail {

inline unsigned char LimitTo255(int v) { return static_cast<unsigned char>(v < 255 ? v : 255); }

inline unsigned char ClampToByte(int v) { return static_cast<unsigned char>(v <= 0 ? 0 : (v > 255 ? 255 : v)); }

// For bytes the forward results are never negative (Y >= 0, chroma >= 1),
// so only the upper limit is needed: the red difference of pure red and
// the blue difference of pure blue reach 256.
inline void ForwardPixel(unsigned char* p) {
    int luma, cr, cb;
    ForwardFixed(p[1], p[2], p[3], luma, cr, cb);
    p[1] = LimitTo255(luma);
    p[2] = LimitTo255(cb);
    p[3] = LimitTo255(cr);
}

inline void InversePixel(unsigned char* p) {
    int r, g, b;
    InverseFixed(p[1], p[3], p[2], r, g, b);
    p[1] = ClampToByte(r);
    p[2] = ClampToByte(g);
    p[3] = ClampToByte(b);
}

}  // namespace colour_detail
