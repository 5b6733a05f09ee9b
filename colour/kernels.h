// Internal to the colour utilities: the kernels a call runs, chosen once at
// its start. Each kernel has a plain form, the default, and may have a
// vector form that is byte-identical to it (vector_set.h says which set the
// build has); the vector form replaces the plain one unless the build or
// the environment forces the plain path.
#pragma once

#include <cstdint>

#include "smoothing_kernels.h"

namespace colour_detail {

struct Kernels {
    // The 32-bit box smoothing of a byte channel (BoxBytesWide, for sums
    // that need 64 bits, has a plain form only).
    void (*boxBytes)(const unsigned char* source, unsigned char* target, std::int32_t* columnSums, const BoxTables& t);
    // The box smoothing of a float channel.
    void (*boxFloats)(const float* source, float* target, float* columnSums, const BoxTables& t);
    // The YCbCr conversions of a whole ARGB frame (ycbcr_frame.h).
    void (*toYCbCrFrame)(unsigned char* image, int width, int height, int pitch);
    void (*toRGBFrame)(unsigned char* image, int width, int height, int pitch);
};

// The plain form of every kernel.
Kernels PlainKernels();

// The plain forms with this build's vector forms in their place, where it
// has them; PlainKernels() on a build without a vector set.
Kernels FastKernels();

// What a call runs. Two definitions, one linked into each program:
// - in the plug-in module (kernels_choice_module.cpp), FastKernels(): the
//   module reads no environment variable, setting or file, so only the build
//   option decides there;
// - in everything else that links the utilities, the tool, the tests and
//   the benchmarks (kernels_choice_env.cpp), FastKernels(), or
//   PlainKernels() when the environment variable VELMORA_PLAIN_KERNELS is
//   set to anything but "" or "0" (to measure or rule out the vector forms
//   without another build).
Kernels ChosenKernels();

}  // namespace colour_detail
