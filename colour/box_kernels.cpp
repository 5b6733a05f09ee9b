// The running-sum kernels of the box smoothing.
//
// Order of operations (it fixes every float result): the column sums start
// at zero and take rows 0 to min(r, height - 1) in increasing order. At each
// later row y, every column first loses row y - r - 1 (when y > r) and then
// gains row y + r (when y + r < height). Along a row, S starts at zero, takes
// column sums 0 to min(r, width - 1) in increasing order, and at each later x
// loses column x - r - 1 (when x > r) and then gains column x + r (when
// x + r < width).
#include <cstddef>

#include "box_steps.h"
#include "smoothing_kernels.h"

namespace colour_detail {
namespace {

template <class Sum>
void BoxBytesGeneric(const unsigned char* source, unsigned char* target, Sum* sums, const BoxTables& t) {
    CopyIn(source, target, t);
    StartColumnSums<Sum, 4>(sums, source, t);
    for (int y = 0; y < t.height; ++y) {
        if (y >= 1) StepColumnSums<Sum, 4>(sums, source, y, t);
        RowPass<Sum, 4>(sums, target + static_cast<std::ptrdiff_t>(y) * t.pitch, t.rowFactor[y], t,
                        [](Sum s, float kx, float ky) { return RoundedMean(s, kx, ky); });
    }
}

}  // namespace

void BoxBytesPlain(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t) {
    BoxBytesGeneric(source, target, columnSums, t);
}

void BoxBytesWide(const unsigned char* source, unsigned char* target, std::int64_t* columnSums, const BoxTables& t) {
    BoxBytesGeneric(source, target, columnSums, t);
}

void BoxFloatsPlain(const float* source, float* target, float* sums, const BoxTables& t) {
    CopyIn(source, target, t);
    StartColumnSums<float, 3>(sums, source, t);
    for (int y = 0; y < t.height; ++y) {
        if (y >= 1) StepColumnSums<float, 3>(sums, source, y, t);
        RowPass<float, 3>(sums, target + static_cast<std::ptrdiff_t>(y) * t.pitch, t.rowFactor[y], t,
                          [](float s, float kx, float ky) { return (s * kx) * ky; });
    }
}

}  // namespace colour_detail
