// Windows form: the cube is taken in single precision and then widened.
//
// (double)f * f is exact (48 significant bits), and the product with f is
// rounded once to double and then to float. That double rounding gives the
// correctly rounded single-precision cube for every float, the value a
// correctly rounded powf(f, 3) returns, without depending on any maths
// library.
#include "cube.h"

namespace colour_detail {

double LabCube(float f) {
    const double d = f;
    return static_cast<double>(static_cast<float>(d * d * d));
}

}  // namespace colour_detail
