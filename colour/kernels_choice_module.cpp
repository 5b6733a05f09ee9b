// The plug-in module's choice of kernels: the build's, nothing else. A host
// process's environment has no say in what the module computes.
#include "kernels.h"

namespace colour_detail {

Kernels ChosenKernels() { return FastKernels(); }

}  // namespace colour_detail
