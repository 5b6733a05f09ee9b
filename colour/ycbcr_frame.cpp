// The frame loops of the YCbCr conversions in their plain form: the 16.16
// formulas of ycbcr_fixed.h, one pixel at a time. The vector forms
// (ycbcr_frame_<set>.cpp) compute the same integers.
#include <cstddef>

#include "ycbcr_frame.h"
#include "ycbcr_pixel.h"

namespace colour_detail {
namespace {

template <class Pixel>
void EachPixel(unsigned char* image, int width, int height, int pitch, Pixel pixel) {
    for (int y = 0; y < height; ++y) {
        unsigned char* p = image + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x, p += 4) pixel(p);
    }
}

}  // namespace

void ToYCbCrFramePlain(unsigned char* image, int width, int height, int pitch) {
    EachPixel(image, width, height, pitch, ForwardPixel);
}

void ToRGBFramePlain(unsigned char* image, int width, int height, int pitch) {
    EachPixel(image, width, height, pitch, InversePixel);
}

}  // namespace colour_detail
