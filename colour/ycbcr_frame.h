// Internal to the colour utilities: the YCbCr conversions of a whole ARGB
// frame in the byte layout of the chroma smoothing (bytes alpha, R, G, B
// become alpha, Y, Cb, Cr and back). Declared here so that the tests can
// hold the fast loops against the plain ones on the same frames.
#pragma once

namespace colour_detail {

// R, G, B in bytes 1, 2, 3 of every pixel become Y, Cb, Cr, each limited to
// 255; alpha and the padding after each row are left as they are. `pitch`
// is in bytes. The fast form uses SSE2 where the build has it and is byte-
// identical to the plain form.
void ToYCbCrFrame(unsigned char* image, int width, int height, int pitch);
void ToYCbCrFramePlain(unsigned char* image, int width, int height, int pitch);

// Y, Cb, Cr in bytes 1, 2, 3 back to R, G, B, clamped to 0-255.
void ToRGBFrame(unsigned char* image, int width, int height, int pitch);
void ToRGBFramePlain(unsigned char* image, int width, int height, int pitch);

}  // namespace colour_detail
