// The C library's functions on platforms where they use SSE2 only and so
// depend on no state the host sets.
#include <cmath>

#include "fpmath.h"

float SineSingle(float x) { return std::sin(x); }
double SineDouble(double x) { return std::sin(x); }
double PowDouble(double x, double y) { return std::pow(x, y); }
