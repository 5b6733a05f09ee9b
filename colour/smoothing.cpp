// Box smoothing of one channel of an interleaved image with running sums,
// and chroma smoothing of an ARGB image by way of YCbCr.
//
// The smoothing is separable. Every column keeps the sum of its channel
// values over the rows of the current window; each row step subtracts the
// row that leaves the window and adds the row that enters it. Along a row,
// one running sum S over the column sums is updated the same way, so the
// cost per pixel does not depend on the radius. The reciprocal window sizes
// are computed once per column and once per row, so each output costs two
// multiplications and no division.
//
// The sums read the image as it was when the call began; results go into a
// copy (which the kernel fills from the image, the results in their places),
// and the image is written only by copying the copy back at the end.
// Every work buffer is obtained before the first result, so a failed
// allocation leaves the image as it was.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "colour.h"
#include "kernels.h"
#include "smoothing_kernels.h"
#include "ycbcr_frame.h"

namespace colour_detail {

bool ValidBoxArguments(const void* image, int width, int height, int pitch, int radius, int channel, int pixelStride) {
    if (image == nullptr || width < 1 || height < 1 || radius < 0) return false;
    if (channel < 0 || channel >= pixelStride) return false;
    // The pitch must hold the pixels of a row, and the whole block of
    // pitch x height units must be addressable with 31-bit offsets.
    if (static_cast<std::int64_t>(pitch) < static_cast<std::int64_t>(pixelStride) * width) return false;
    if (static_cast<std::int64_t>(pitch) * height > std::numeric_limits<std::int32_t>::max()) return false;
    return true;
}

void FillWindowTable(int n, int radius, int* start, int* end, float* factor) {
    for (int i = 0; i < n; ++i) {
        start[i] = i < radius ? -i : -radius;
        // min(radius + 1, n - i), written so that no radius overflows.
        end[i] = radius < n - i ? radius + 1 : n - i;
        factor[i] = 1.0f / static_cast<float>(end[i] - start[i]);
    }
}

bool NeedsWideSum(int width, int height, int radius) {
    // The largest clipped window holds min(2r + 1, width) x min(2r + 1, height)
    // pixels. A 32-bit sum holds it when 255 times that fits; otherwise the
    // window and column sums are kept in 64 bits. The two give the same
    // results wherever the 32-bit sum does not overflow.
    const std::int64_t side = 2 * static_cast<std::int64_t>(radius) + 1;
    const std::int64_t across = side < width ? side : width;
    const std::int64_t down = side < height ? side : height;
    return 255 * across * down > std::numeric_limits<std::int32_t>::max();
}

}  // namespace colour_detail

namespace {

using colour_detail::BoxTables;

// Returns an owner of n uninitialised entries; a buffer of no entries is not
// allocated and its owner stays empty.
template <class T>
std::unique_ptr<T[]> Obtain(std::size_t n) {
    return n == 0 ? std::unique_ptr<T[]>() : std::unique_ptr<T[]>(new T[n]);
}

// The common frame of both smoothing functions: the work buffers in their
// fixed order, the window tables, the sums, and the final copy back.
template <class Elem, class ColumnSum, class Kernel>
void SmoothChannel(Elem* image, int width, int height, int pitch, int radius, int channel, Kernel kernel) {
    const std::size_t units = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);

    std::unique_ptr<Elem[]> copy = Obtain<Elem>(units);
    std::unique_ptr<ColumnSum[]> columnSums = Obtain<ColumnSum>(w);
    std::unique_ptr<int[]> columnStart = Obtain<int>(w);
    std::unique_ptr<int[]> columnEnd = Obtain<int>(w);
    std::unique_ptr<int[]> rowStart = Obtain<int>(h);
    std::unique_ptr<int[]> rowEnd = Obtain<int>(h);
    std::unique_ptr<float[]> columnFactor = Obtain<float>(w);
    std::unique_ptr<float[]> rowFactor = Obtain<float>(h);

    colour_detail::FillWindowTable(width, radius, columnStart.get(), columnEnd.get(), columnFactor.get());
    colour_detail::FillWindowTable(height, radius, rowStart.get(), rowEnd.get(), rowFactor.get());

    BoxTables tables;
    tables.width = width;
    tables.height = height;
    tables.pitch = pitch;
    tables.radius = radius;
    tables.columnEnd = columnEnd.get();
    tables.rowEnd = rowEnd.get();
    tables.columnFactor = columnFactor.get();
    tables.rowFactor = rowFactor.get();
    // The kernel copies the block in itself, where it can as it writes.
    tables.channel = channel;
    tables.copyIn = true;
    kernel(image + channel, copy.get() + channel, columnSums.get(), tables);

    std::memcpy(image, copy.get(), units * sizeof(Elem));
}

void SmoothBytes(const colour_detail::Kernels& kernels, unsigned char* image, int width, int height, int pitch,
                 int radius, int channel) {
    if (colour_detail::NeedsWideSum(width, height, radius)) {
        SmoothChannel<unsigned char, std::int64_t>(image, width, height, pitch, radius, channel,
                                                   colour_detail::BoxBytesWide);
    } else {
        SmoothChannel<unsigned char, std::int32_t>(image, width, height, pitch, radius, channel, kernels.boxBytes);
    }
}

}  // namespace

void ChromaBlurCore(unsigned char* image, int width, int height, int pitch, int radius, int channel) {
    if (!colour_detail::ValidBoxArguments(image, width, height, pitch, radius, channel, 4)) return;
    SmoothBytes(colour_detail::ChosenKernels(), image, width, height, pitch, radius, channel);
}

void AverageBlurLabCore(float* image, int width, int height, int pitch, int radius, int channel) {
    if (!colour_detail::ValidBoxArguments(image, width, height, pitch, radius, channel, 3)) return;
    SmoothChannel<float, float>(image, width, height, pitch, radius, channel, colour_detail::ChosenKernels().boxFloats);
}

bool ChromaBlur2(unsigned char* image, int width, int height, int pitch, int radius, int channel) {
    if (image == nullptr || radius < 1) return false;
    if (!colour_detail::ValidBoxArguments(image, width, height, pitch, radius, channel, 4)) return false;

    const colour_detail::Kernels kernels = colour_detail::ChosenKernels();
    kernels.toYCbCrFrame(image, width, height, pitch);
    try {
        SmoothBytes(kernels, image, width, height, pitch, radius, channel);
    } catch (const std::bad_alloc&) {
        // The smoothing wrote nothing; give the caller back an RGB image (the
        // plain round trip of what it passed in) rather than one in YCbCr.
        kernels.toRGBFrame(image, width, height, pitch);
        throw;
    }
    kernels.toRGBFrame(image, width, height, pitch);
    return true;
}

unsigned char MaxOfThree(unsigned char a, unsigned char b, unsigned char c) {
    const unsigned char ab = a > b ? a : b;
    return ab > c ? ab : c;
}

unsigned char MinOfThree(unsigned char a, unsigned char b, unsigned char c) {
    const unsigned char ab = a < b ? a : b;
    return ab < c ? ab : c;
}
