// A small bitmap font built into the tool, for labels on a machine without
// the typeface the sweep sheet is set in: 5 x 7 glyphs on a 6 x 9 cell,
// drawn at a whole-number scale. It covers upper-case letters, digits, space and + - . ( ) : % =.
#pragma once

#include <cstdint>
#include <string>

#include "minihost.h"

namespace ashgrade {

constexpr int kGlyphCellWidth = 6;
constexpr int kGlyphCellHeight = 9;

// Width in pixels of text drawn at scale (lower case is drawn as upper case;
// characters the font lacks are drawn as a blank).
int TextWidth(const std::string& text, int scale);

// Draws text with its top-left corner at (x, y), clipped to the image and
// to the columns from `clip_left` up to `clip_right` (a label to its tile).
void DrawText(minihost::Image& image, int x, int y, const std::string& text, int scale, PF_Pixel colour,
              int clip_left = 0, int clip_right = INT32_MAX);

}  // namespace ashgrade
