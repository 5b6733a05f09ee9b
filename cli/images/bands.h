// How many rows of pixels pass at a time between a codec and the tool's
// frame: enough that the calls' cost is spread, few enough that the band's
// scratch memory stays small.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ashgrade {

// Rows of `row_bytes` each, as a codec reads or takes them: about 4 MiB,
// at most 32768 rows.
inline int32_t BandRowsOfBytes(uint64_t row_bytes) {
    constexpr uint64_t kBandBytes = uint64_t(4) << 20, kMostRows = uint64_t(1) << 15;
    return static_cast<int32_t>(std::clamp<uint64_t>(kBandBytes / std::max<uint64_t>(1, row_bytes), 1, kMostRows));
}

// Writing, rows `width` pixels wide, converted first: about a million
// pixels, at most 4096 rows.
inline int32_t WriteBandRows(int32_t width) {
    constexpr uint64_t kBandPixels = uint64_t(1) << 20, kMostRows = 4096;
    const uint64_t pixels = std::max<uint64_t>(1, static_cast<uint64_t>(std::max<int32_t>(0, width)));
    return static_cast<int32_t>(std::clamp<uint64_t>(kBandPixels / pixels, 1, kMostRows));
}

}  // namespace ashgrade
