// macOS form: the widened value is cubed in double precision.
//
// (double)f * f is exact (48 significant bits), so the product with f is the
// only rounding: this is the correctly rounded double cube, the value a
// correctly rounded pow(f, 3.0) returns, without depending on any maths
// library.
#include "cube.h"

namespace colour_detail {

double LabCube(float f) {
    const double d = f;
    return d * d * d;
}

}  // namespace colour_detail
