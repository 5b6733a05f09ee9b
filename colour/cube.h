// The one arithmetic step in which the Windows and the macOS forms of the
// colour utilities differ: the cube in the cubic branch of LabToRGB. Each
// form of the library links exactly one of cube_windows.cpp and
// cube_macos.cpp.
#pragma once

namespace colour_detail {

// f cubed, widened to double. Windows: the cube in single precision,
// correctly rounded, then widened. macOS: the widened value cubed in double.
double LabCube(float f);

}  // namespace colour_detail
