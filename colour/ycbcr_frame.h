// Internal to the colour utilities: the YCbCr conversions of a whole ARGB
// frame in the byte layout of the chroma smoothing (bytes alpha, R, G, B
// become alpha, Y, Cb, Cr and back). Declared here so that the tests can
// hold the vector loops against the plain ones on the same frames.
#pragma once

namespace colour_detail {

// R, G, B in bytes 1, 2, 3 of every pixel become Y, Cb, Cr, each limited to
// 255; alpha and the padding after each row are left as they are. `pitch`
// is in bytes. The SSE2 form (built where vector_set.h says so) is byte-
// identical to the plain form; kernels.h chooses between them.
void ToYCbCrFramePlain(unsigned char* image, int width, int height, int pitch);
void ToYCbCrFrameSse2(unsigned char* image, int width, int height, int pitch);

// Y, Cb, Cr in bytes 1, 2, 3 back to R, G, B, clamped to 0-255.
void ToRGBFramePlain(unsigned char* image, int width, int height, int pitch);
void ToRGBFrameSse2(unsigned char* image, int width, int height, int pitch);

}  // namespace colour_detail
