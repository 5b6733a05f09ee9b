/*
 * Applies the per-pixel formulation of plain_look.h to byte buffers: Look builds the tone table
 * once, splits the pixels into blocks and has one thread per block call LookRgb on each pixel's
 * colour bytes.
 */
#include "reference.h"

#include "plain_look.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace cli_reference {

std::array<uint8_t, 256> ToneTable(bool macos) { return plain::ToneTable(macos); }

// Division and trunc round toward zero where a shift would round down: -98304 is -1.5 and gives
// -1, not -2.
int Amount(int32_t fixed) { return static_cast<int>(std::trunc(fixed / 65536.0)); }

void LookRgb(uint8_t rgb[3], int amount, const std::array<uint8_t, 256>& table) {
    const PF_Pixel out = plain::Look(PF_Pixel{0, rgb[0], rgb[1], rgb[2]}, amount, table);
    rgb[0] = out.red;
    rgb[1] = out.green;
    rgb[2] = out.blue;
}

void Look(uint8_t* argb, size_t pixels, int amount, bool macos) {
    const std::array<uint8_t, 256> table = ToneTable(macos);
    // hardware_concurrency may return 0, which would make the division below fail.
    const size_t n = std::max(1u, std::thread::hardware_concurrency());
    // Rounded up so that at most n blocks cover all pixels: 105 pixels on 8 threads make seven
    // blocks of 14 and one of 7.
    const size_t step = (pixels + n - 1) / n;
    std::vector<std::thread> workers;
    for (size_t begin = 0; begin < pixels; begin += step) {
        // The table is shared by reference, so the threads must be joined before Look returns.
        workers.emplace_back([=, &table] {
            for (size_t i = begin; i < std::min(pixels, begin + step); ++i) LookRgb(argb + 4 * i + 1, amount, table);
        });
    }
    for (auto& w : workers) w.join();
}

}  // namespace cli_reference
