// The render command's pass context.
#pragma once

#include <cstdint>

// The record whose address passes 1 and 2 receive as their context pointer.
// Filled once per render before the passes run and never written while they do.
struct PassContext {
    int32_t width;       // of the input layer
    int32_t height;
    int32_t saturation;  // the slider as a whole number, truncated toward zero
};
