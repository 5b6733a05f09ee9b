// Internal to the box smoothing kernels: the steps that the plain form and
// the vector forms share (box_kernels.cpp, box_kernels_<set>.cpp), so that
// the parts a vector form leaves to plain code are the plain form's own.
// They take their operations in the order box_kernels.cpp describes.
#pragma once

#include <cstddef>
#include <cstring>

#include "smoothing_kernels.h"

namespace colour_detail {

// The whole block copied from the source into the target, when the tables
// ask the kernel to copy in; the results then overwrite their units.
template <class Elem>
void CopyIn(const Elem* source, Elem* target, const BoxTables& t) {
    if (!t.copyIn) return;
    std::memcpy(target - t.channel, source - t.channel,
                static_cast<std::size_t>(t.pitch) * static_cast<std::size_t>(t.height) * sizeof(Elem));
}

template <class Sum>
unsigned char RoundedMean(Sum s, float kx, float ky) {
    // The mean of at most 255s never exceeds 255.5 in single precision, so the
    // truncated value fits a byte.
    return static_cast<unsigned char>(static_cast<int>((static_cast<float>(s) * kx) * ky + 0.5f));
}

template <class Sum, int Stride, class Elem>
void AddRow(Sum* sums, const Elem* row, int width) {
    for (int x = 0; x < width; ++x) sums[x] += static_cast<Sum>(row[Stride * x]);
}

template <class Sum, int Stride, class Elem>
void SubtractRow(Sum* sums, const Elem* row, int width) {
    for (int x = 0; x < width; ++x) sums[x] -= static_cast<Sum>(row[Stride * x]);
}

// The column sums of row y, given those of row y - 1.
template <class Sum, int Stride, class Elem>
void StepColumnSums(Sum* sums, const Elem* source, int y, const BoxTables& t) {
    const int r = t.radius;
    if (y > r) {
        SubtractRow<Sum, Stride>(sums, source + static_cast<std::ptrdiff_t>(y - r - 1) * t.pitch, t.width);
    }
    if (r < t.height - y) {
        AddRow<Sum, Stride>(sums, source + static_cast<std::ptrdiff_t>(y + r) * t.pitch, t.width);
    }
}

template <class Sum, int Stride, class Elem>
void StartColumnSums(Sum* sums, const Elem* source, const BoxTables& t) {
    for (int x = 0; x < t.width; ++x) sums[x] = 0;
    for (int y = 0; y < t.rowEnd[0]; ++y) {
        AddRow<Sum, Stride>(sums, source + static_cast<std::ptrdiff_t>(y) * t.pitch, t.width);
    }
}

// One output row from the column sums. Output writes whatever the element
// needs from S and the two factors.
template <class Sum, int Stride, class Elem, class Output>
void RowPass(const Sum* sums, Elem* out, float ky, const BoxTables& t, Output output) {
    const int w = t.width;
    const int r = t.radius;
    const float* kx = t.columnFactor;
    Sum s = 0;
    for (int x = 0; x < t.columnEnd[0]; ++x) s += sums[x];
    out[0] = output(s, kx[0], ky);
    int x = 1;
    // Columns 1 to r lose nothing yet.
    const int lead = r < w - 1 ? r : w - 1;
    for (; x <= lead; ++x) {
        if (r < w - x) s += sums[x + r];
        out[Stride * x] = output(s, kx[x], ky);
    }
    // Both ends move while the window lies inside the row.
    for (; x < w - r; ++x) {
        s -= sums[x - r - 1];
        s += sums[x + r];
        out[Stride * x] = output(s, kx[x], ky);
    }
    // The window's right end is clipped.
    for (; x < w; ++x) {
        s -= sums[x - r - 1];
        out[Stride * x] = output(s, kx[x], ky);
    }
}

}  // namespace colour_detail
