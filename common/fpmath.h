// Library maths whose results must not depend on the process the module is
// loaded into. Every sine and power function the module uses goes through
// here, so that a platform whose runtime computes them with state inherited
// from the host (the x87 precision control on Windows) can pin that state.
#pragma once

float SineSingle(float x);
double SineDouble(double x);
double PowDouble(double x, double y);
