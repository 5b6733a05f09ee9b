// What the host-level tests share: the module form under test, a host around
// it set up as an applied instance, the all-colours image, and a way to run
// one pass alone. The plain formulations of the look they compare against
// live in tests/support (plain_look.h), written independently of the
// module's code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "minihost.h"
#include "plain_look.h"

namespace testing_support {

// The form under test, from the command line (--module=PATH --behaviour=windows|macos).
struct Form {
    std::string module_path;
    std::string behaviour;
    bool macos() const { return behaviour == "macos"; }
};
const Form& TestForm();
const minihost::Module& TestModule();

inline bool operator==(const PF_Pixel& a, const PF_Pixel& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
std::string Show(const PF_Pixel& p);

constexpr PF_Fixed Fixed(int whole) { return static_cast<PF_Fixed>(static_cast<uint32_t>(whole) << 16); }

// An image holding every RGB colour once (4096 x 4096), red in the high bits
// of the index; alpha varies with the colour so that copying it is checked.
minihost::Image AllColours(int32_t rowbytes = 0);
inline PF_Pixel ColourAt(uint32_t index) {
    const uint8_t r = index >> 16, g = index >> 8, b = index;
    return PF_Pixel{static_cast<uint8_t>(r * 7 + g * 3 + b), r, g, b};
}

// Runs body(index) for every index in [0, count) on all hardware threads.
void ParallelFor(uint32_t count, const std::function<void(uint32_t begin, uint32_t end)>& body);

// A host set up as an applied instance: global, parameter and sequence setup done.
struct Instance {
    minihost::Host host{TestModule()};
    Instance();
    ~Instance();
};

// Runs only pass number `pass` (0, 1 or 2) of a render through the host's own
// iteration; the other passes are skipped as if they had succeeded.
void OnlyPass(minihost::Host& host, int pass);

}  // namespace testing_support
