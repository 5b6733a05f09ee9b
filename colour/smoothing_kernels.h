// Internal to the colour utilities: the running-sum kernels of the box
// smoothing, apart from the frame that validates arguments and owns the work
// buffers (smoothing.cpp). Declared here so that the tests can hold the fast
// kernel against the plain one on the same data.
#pragma once

#include <cstdint>

namespace colour_detail {

// The window tables of one call (see FillWindowTable) and the image
// geometry. pitch is in units of the image element.
struct BoxTables {
    int width;
    int height;
    int pitch;
    int radius;
    const int* columnStart;
    const int* columnEnd;
    const int* rowStart;
    const int* rowEnd;
    const float* columnFactor;
    const float* rowFactor;
};

bool ValidBoxArguments(const void* image, int width, int height, int pitch, int radius, int channel, int pixelStride);

// For i in 0..n-1: start = -min(i, radius), end = min(radius + 1, n - i)
// (exclusive), factor = 1 / (end - start) in single precision.
void FillWindowTable(int n, int radius, int* start, int* end, float* factor);

// Whether a clipped window of 8-bit values can exceed the 32-bit sum.
bool NeedsWideSum(int width, int height, int radius);

// The 8-bit kernels: `source` and `target` point at the channel byte of the
// first pixel of the image and of its copy; pixels are 4 bytes apart. Each
// output is ((S * kx) * ky) + 0.5 in single precision, truncated.
// BoxBytes uses SSE2 for the column sums where the build has it and is
// byte-identical to BoxBytesPlain; BoxBytesWide keeps 64-bit sums.
void BoxBytes(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t);
void BoxBytesPlain(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t);
void BoxBytesWide(const unsigned char* source, unsigned char* target, std::int64_t* columnSums, const BoxTables& t);

// The float kernels: pixels are 3 floats apart; each output is (S * kx) * ky
// in single precision, with single-precision running sums. BoxFloats runs
// four rows at once with SSE2 where the build has it and is bit-identical
// to BoxFloatsPlain.
void BoxFloats(const float* source, float* target, float* columnSums, const BoxTables& t);
void BoxFloatsPlain(const float* source, float* target, float* columnSums, const BoxTables& t);

}  // namespace colour_detail
