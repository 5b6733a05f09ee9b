// The one place where the vector forms of the colour kernels are chosen
// over the plain ones.
#include "kernels.h"

#include <cstdlib>
#include <cstring>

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

Kernels ChosenKernels() {
    // Read at every call rather than kept: the utilities hold no state.
    const char* plain = std::getenv("VELMORA_PLAIN_KERNELS");
    if (plain != nullptr && plain[0] != '\0' && std::strcmp(plain, "0") != 0) return PlainKernels();
    return FastKernels();
}

}  // namespace colour_detail
