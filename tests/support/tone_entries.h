// Known values of the tone table, written out once for every suite that
// checks a module's table: the entries both behaviours share, and where
// they part (entry 255 and so the sum: the platforms' sines of the rounded
// last angle fall either side of 1).
#pragma once

namespace testing_support {

struct ToneEntry {
    int i, value;
};
inline constexpr ToneEntry kSharedToneEntries[] = {
    {0, 0},     {1, 0},     {10, 0},    {11, 1},    {15, 2},    {16, 2},    {32, 9},    {48, 21},   {64, 37},
    {80, 57},   {96, 79},   {112, 103}, {127, 126}, {128, 128}, {129, 129}, {144, 153}, {160, 177}, {176, 199},
    {192, 218}, {208, 234}, {224, 245}, {240, 252}, {244, 253}, {245, 254}, {254, 254}};
constexpr int ToneEntry255(bool macos) { return macos ? 254 : 255; }
constexpr int ToneTableSum(bool macos) { return macos ? 32512 : 32513; }

}  // namespace testing_support
