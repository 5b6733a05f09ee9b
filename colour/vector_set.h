// Which vector instruction set this build's colour kernels use, said here
// and nowhere else: SSE2 on x86-64, where it is part of the baseline every
// processor has, and none elsewhere. The build option VELMORA_PLAIN_KERNELS
// (which defines the macro of that name) builds the plain forms only.
//
// A file holding a vector form is named for its set (box_kernels_sse2.cpp)
// and compiles to nothing unless the set is this build's; kernels.cpp is
// the one place that chooses a vector form over the plain one.
#pragma once

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELMORA_PLAIN_KERNELS)
#define VELMORA_VECTOR_SSE2 1
#else
#define VELMORA_VECTOR_SSE2 0
#endif

namespace colour_detail {

enum class VectorSet { kNone, kSse2 };

constexpr VectorSet kBuildVectorSet = VELMORA_VECTOR_SSE2 ? VectorSet::kSse2 : VectorSet::kNone;

}  // namespace colour_detail
