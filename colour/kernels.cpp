// The one place where the vector forms of the colour kernels are put in
// place of the plain ones (which of the two a call runs is chosen in
// kernels_choice_*.cpp).
#include "kernels.h"

#include "smoothing_kernels.h"
#include "vector_set.h"
#include "ycbcr_frame.h"

namespace colour_detail {

Kernels PlainKernels() {
    Kernels k;
    k.boxBytes = BoxBytesPlain;
    k.boxFloats = BoxFloatsPlain;
    k.toYCbCrFrame = ToYCbCrFramePlain;
    k.toRGBFrame = ToRGBFramePlain;
    return k;
}

Kernels FastKernels() {
    Kernels k = PlainKernels();
    // A discarded branch names functions that a build without the set does
    // not compile, and needs none of them.
    if constexpr (kBuildVectorSet == VectorSet::kSse2) {
        k.boxBytes = BoxBytesSse2;
        k.boxFloats = BoxFloatsSse2;
        k.toYCbCrFrame = ToYCbCrFrameSse2;
        k.toRGBFrame = ToRGBFrameSse2;
    }
    return k;
}

}  // namespace colour_detail
