// The choice of kernels in the programs around the module (the tool, the
// tests, the benchmarks): the build's, unless VELMORA_PLAIN_KERNELS forces
// the plain forms.
#include <cstdlib>
#include <cstring>

#include "kernels.h"

namespace colour_detail {

Kernels ChosenKernels() {
    // Read at every call rather than kept: the utilities hold no state.
    const char* plain = std::getenv("VELMORA_PLAIN_KERNELS");
    if (plain != nullptr && plain[0] != '\0' && std::strcmp(plain, "0") != 0) return PlainKernels();
    return FastKernels();
}

}  // namespace colour_detail
