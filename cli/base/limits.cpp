/*
 * Judges a frame by its dimensions alone, and the first limit it breaks decides the message of the
 * Failure thrown.
 */
#include "base/limits.h"

#include "base/failure.h"

namespace ashgrade {

void CheckFrameSize(const std::string& path, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        throw FileFailure(path, std::to_string(width) + " x " + std::to_string(height) + " frame has no pixels");
    if (height > kMaxRows)
        throw FileFailure(path, std::to_string(height) + " rows; frames of more than " + std::to_string(kMaxRows) +
                                    " rows are refused");
    // At 32767 rows the widest frame accepted is 4096 pixels, 134213632 in all against a cap of
    // 134217728.
    if (width > kMaxPixels || width * height > kMaxPixels)
        throw FileFailure(path, std::to_string(width) + " x " + std::to_string(height) + " = " +
                                    std::to_string(width * height) + " pixels; more than the cap of " +
                                    std::to_string(kMaxPixels) + " pixels");
}

}  // namespace ashgrade
