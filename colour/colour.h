// Colour utilities: RGB to and from YCbCr and CIE L*a*b*, box smoothing of
// one channel of an interleaved image, and chroma smoothing of an ARGB image
// by way of YCbCr.
//
// Everything here is a plain function on plain records. Nothing keeps state,
// so any number of threads may call these functions at once on different
// images.
#pragma once

// An RGB colour, nominally 0-255 per component.
struct RGB {
    int r;
    int g;
    int b;
};

// Full-range (JFIF) YCbCr: luma and chroma on an 8-bit scale, chroma centred
// on 128. Note the field order: the red difference comes before the blue
// difference.
struct YCbCr {
    int y;
    int cr;
    int cb;
};

// Three floats. Holds either an RGB colour on the 0-255 scale (x = red,
// y = green, z = blue) or a CIE L*a*b* colour (x = L*, y = a*, z = b*). The
// memory layout of one pixel of the images AverageBlurLabCore smooths.
struct XYZ {
    float x;
    float y;
    float z;
};

// BT.601 full-range RGB to YCbCr in 16.16 fixed point, rounded to nearest.
// Not clamped: for components in 0-255, Y lies in 0-255 and each chroma in
// 1-256 (256 only for the red difference of pure red and the blue difference
// of pure blue). Components beyond +-11739 leave the 32-bit range of the
// intermediates; such results wrap and mean nothing.
YCbCr RGBtoYCbCr(RGB rgb);

// The inverse of RGBtoYCbCr in 16.16 fixed point. Not clamped: results may
// fall below 0 or rise above 255 (pure red comes back as (255, -1, 0)).
RGB YCbCrtoRGB(YCbCr ycc);

// RGB on the 0-255 scale (x, y, z = R, G, B) to L*a*b* (x, y, z = L*, a*, b*)
// through linear sRGB and CIE XYZ with a D65 white, in double precision,
// rounded to single precision at the end.
XYZ RGBtoLab(XYZ rgb);

// L*a*b* back to RGB on the 0-255 scale, clamped to 0-255 but not rounded to
// whole numbers; NaN components give 255. The branch between the cubic and
// the linear part of the inverse is chosen once, from L* alone. The white
// point differs slightly from RGBtoLab's, so a round trip is not exact. The
// Windows and macOS forms of the library differ in the precision of one cube
// (by at most about 0.0005 on the 0-255 scale).
XYZ LabToRGB(XYZ lab);

// Replaces the byte at offset `channel` (0-3) of every 4-byte pixel by the
// mean of that byte over the (2 radius + 1)-square window around the pixel,
// clipped to the image, rounded to nearest (halves up, as single precision
// carries it). `pitch` is in bytes; pixel x of row y starts at
// y * pitch + 4 x. All other bytes, row padding included, are left as they
// were. Radius 0 leaves the image as it is.
//
// Returns without touching the image when the image is null, width or
// height is below 1, pitch is smaller than 4 * width, channel is outside
// 0-3, radius is negative, or pitch * height does not fit in 31 bits.
// Throws std::bad_alloc if the work buffers cannot be obtained; the image is
// then untouched too (it is written only once every result is known).
void ChromaBlurCore(unsigned char* image, int width, int height, int pitch, int radius, int channel);

// The same box smoothing for float channel `channel` (0-2) of an image of
// 3-float pixels (the layout of XYZ). `pitch` is in floats; pixel x of row y
// starts at y * pitch + 3 x. The mean is (S * kx) * ky in single precision,
// where S is the window sum, kept as running single-precision sums, and
// kx, ky are the reciprocal window sizes. Same argument checks and failure
// behaviour as ChromaBlurCore (pitch must be at least 3 * width).
void AverageBlurLabCore(float* image, int width, int height, int pitch, int radius, int channel);

// Smooths one channel of an 8-bit ARGB image (bytes alpha, red, green, blue)
// in YCbCr: every pixel's R, G, B become Y, Cb, Cr (bytes 1, 2, 3, each
// limited to 255), ChromaBlurCore smooths byte `channel` (2 = blue
// difference, 3 = red difference), and every pixel goes back to RGB,
// clamped to 0-255. Alpha is kept. The round trip is not lossless for every
// colour (pure red comes back as (254, 0, 0)).
//
// Returns false, with the image untouched, for a null image, a radius below
// 1, or any argument ChromaBlurCore rejects; true after the round trip. If
// the smoothing cannot obtain its work buffers, the image is converted back
// to RGB before std::bad_alloc is passed on.
bool ChromaBlur2(unsigned char* image, int width, int height, int pitch, int radius, int channel);

// The largest and the smallest of three bytes.
unsigned char MaxOfThree(unsigned char a, unsigned char b, unsigned char c);
unsigned char MinOfThree(unsigned char a, unsigned char b, unsigned char c);
