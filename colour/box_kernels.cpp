// The running-sum kernels of the box smoothing.
//
// Order of operations (it fixes every float result): the column sums start
// at zero and take rows 0 to min(r, height - 1) in increasing order. At each
// later row y, every column first loses row y - r - 1 (when y > r) and then
// gains row y + r (when y + r < height). Along a row, S starts at zero, takes
// column sums 0 to min(r, width - 1) in increasing order, and at each later x
// loses column x - r - 1 (when x > r) and then gains column x + r (when
// x + r < width).
#include "smoothing_kernels.h"

#include <cstddef>

namespace colour_detail {
namespace {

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

template <class Sum>
void BoxBytesGeneric(const unsigned char* source, unsigned char* target, Sum* sums,
                     const BoxTables& t) {
  StartColumnSums<Sum, 4>(sums, source, t);
  for (int y = 0; y < t.height; ++y) {
    if (y >= 1) StepColumnSums<Sum, 4>(sums, source, y, t);
    RowPass<Sum, 4>(sums, target + static_cast<std::ptrdiff_t>(y) * t.pitch, t.rowFactor[y], t,
                    [](Sum s, float kx, float ky) { return RoundedMean(s, kx, ky); });
  }
}

}  // namespace

void BoxBytesPlain(const unsigned char* source, unsigned char* target, std::int32_t* columnSums,
                   const BoxTables& t) {
  BoxBytesGeneric(source, target, columnSums, t);
}

void BoxBytes(const unsigned char* source, unsigned char* target, std::int32_t* columnSums,
              const BoxTables& t) {
  BoxBytesGeneric(source, target, columnSums, t);
}

void BoxBytesWide(const unsigned char* source, unsigned char* target, std::int64_t* columnSums,
                  const BoxTables& t) {
  BoxBytesGeneric(source, target, columnSums, t);
}

void BoxFloats(const float* source, float* target, float* sums, const BoxTables& t) {
  StartColumnSums<float, 3>(sums, source, t);
  for (int y = 0; y < t.height; ++y) {
    if (y >= 1) StepColumnSums<float, 3>(sums, source, y, t);
    RowPass<float, 3>(sums, target + static_cast<std::ptrdiff_t>(y) * t.pitch, t.rowFactor[y], t,
                      [](float s, float kx, float ky) { return (s * kx) * ky; });
  }
}

}  // namespace colour_detail
