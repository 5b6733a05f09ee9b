// Internal to the colour utilities: the running-sum kernels of the box
// smoothing, apart from the frame that validates arguments and owns the work
// buffers (smoothing.cpp). Declared here so that the tests can hold the vector
// kernels against the plain ones on the same data.
#pragma once

#include <cstdint>

namespace colour_detail {

// The window tables of one call (see FillWindowTable) and the image
// geometry. pitch is in units of the image element. The kernels read no
// start offsets: the running sums begin at the clipped window's start by
// construction, and the factors already hold the window sizes.
//
// With copyIn set, the kernel also makes the copy: every unit of the target
// block (pitch x height units, beginning `channel` units before `target`)
// that is not a result takes the source's, so the caller need not copy the
// block in first; channel must then be the one `source` and `target` point
// at. Without it the caller has copied the block and the kernel writes only
// the results.
struct BoxTables {
    int width;
    int height;
    int pitch;
    int radius;
    const int* columnEnd;
    const int* rowEnd;
    const float* columnFactor;
    const float* rowFactor;
    int channel = 0;
    bool copyIn = false;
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
// BoxBytesSse2 (built where vector_set.h says so) is byte-identical to
// BoxBytesPlain; BoxBytesWide keeps 64-bit sums.
// BoxBytesSse2 writes a block (pitch x height bytes) of at least this size
// past the caches; asked to copy in, it then copies each row as it writes
// it, so that the block is written once instead of twice. Measured on a 32 MiB cache: at 3840 x 2160 (32 MiB) that
// was quicker; at 1920 x 1080 (8 MiB), whose copy stays in the cache for
// the copy back, it took about 1.4 times as long.
constexpr std::int64_t kStreamedBlockBytes = std::int64_t(16) << 20;
void BoxBytesPlain(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t);
void BoxBytesSse2(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t);
void BoxBytesWide(const unsigned char* source, unsigned char* target, std::int64_t* columnSums, const BoxTables& t);

// The float kernels: pixels are 3 floats apart; each output is (S * kx) * ky
// in single precision, with single-precision running sums. BoxFloatsSse2
// runs four rows at once and is bit-identical to BoxFloatsPlain.
void BoxFloatsPlain(const float* source, float* target, float* columnSums, const BoxTables& t);
void BoxFloatsSse2(const float* source, float* target, float* columnSums, const BoxTables& t);

}  // namespace colour_detail
