// Allocation failure inside the smoothing functions. This test program
// replaces the global array operator new so that the k-th work buffer of a
// call can be made to fail; it records the sizes asked for and the arrays
// still held.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "reference.h"

namespace {

struct Ledger {
    bool armed = false;
    int failAt = 0;  // 1-based index of the allocation that fails; 0 for none
    int count = 0;
    std::size_t sizes[16] = {};
    void* live[16] = {};
};
Ledger gLedger;

void Arm(int failAt) {
    gLedger = Ledger();
    gLedger.armed = true;
    gLedger.failAt = failAt;
}

int LiveArrays() {
    int n = 0;
    for (void* p : gLedger.live) n += p != nullptr;
    return n;
}

}  // namespace

void* operator new[](std::size_t size) {
    if (!gLedger.armed) return ::operator new(size);
    const int index = ++gLedger.count;
    if (index == gLedger.failAt) throw std::bad_alloc();
    void* p = ::operator new(size);
    if (index <= 16) {
        gLedger.sizes[index - 1] = size;
        for (void*& slot : gLedger.live) {
            if (slot == nullptr) {
                slot = p;
                break;
            }
        }
    }
    return p;
}

void operator delete[](void* p) noexcept {
    for (void*& slot : gLedger.live) {
        if (slot == p && p != nullptr) slot = nullptr;
    }
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

constexpr int kWidth = 13, kHeight = 11, kPad = 3, kPitch = 4 * kWidth + kPad;
constexpr int kBuffers = 8;

// The buffers in the order they are obtained: the copy, the column sums, the
// column start and end offsets, the row start and end offsets, the column
// and the row factors.
const std::size_t kByteFormSizes[kBuffers] = {kPitch * kHeight, 4 * kWidth,  4 * kWidth, 4 * kWidth,
                                              4 * kHeight,      4 * kHeight, 4 * kWidth, 4 * kHeight};

TEST(AllocationFailure, ChromaBlurCoreLeavesImageAndReleasesBuffers) {
    const std::vector<std::uint8_t> original = colour_test::RandomBytes(kPitch * kHeight, 3);
    for (int failAt = 1; failAt <= kBuffers; ++failAt) {
        SCOPED_TRACE("failing buffer " + std::to_string(failAt));
        std::vector<std::uint8_t> image = original;
        Arm(failAt);
        EXPECT_THROW(ChromaBlurCore(image.data(), kWidth, kHeight, kPitch, 2, 1), std::bad_alloc);
        gLedger.armed = false;
        EXPECT_EQ(LiveArrays(), 0);
        EXPECT_EQ(image, original);
    }
    std::vector<std::uint8_t> image = original;
    Arm(0);
    ChromaBlurCore(image.data(), kWidth, kHeight, kPitch, 2, 1);
    gLedger.armed = false;
    EXPECT_EQ(gLedger.count, kBuffers);
    for (int i = 0; i < kBuffers; ++i) EXPECT_EQ(gLedger.sizes[i], kByteFormSizes[i]) << "buffer " << i + 1;
    EXPECT_EQ(LiveArrays(), 0);
    EXPECT_EQ(image, colour_test::BruteForceBytes(original, kWidth, kHeight, kPitch, 2, 1));
}

TEST(AllocationFailure, AverageBlurLabCoreLeavesImageAndReleasesBuffers) {
    const int pitch = 3 * kWidth + kPad;
    std::vector<float> original(pitch * kHeight);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<float>(i % 97) * 0.25f;
    for (int failAt = 1; failAt <= kBuffers; ++failAt) {
        SCOPED_TRACE("failing buffer " + std::to_string(failAt));
        std::vector<float> image = original;
        Arm(failAt);
        EXPECT_THROW(AverageBlurLabCore(image.data(), kWidth, kHeight, pitch, 2, 0), std::bad_alloc);
        gLedger.armed = false;
        EXPECT_EQ(LiveArrays(), 0);
        EXPECT_EQ(image, original);
    }
    Arm(0);
    std::vector<float> image = original;
    AverageBlurLabCore(image.data(), kWidth, kHeight, pitch, 2, 0);
    gLedger.armed = false;
    EXPECT_EQ(gLedger.count, kBuffers);
    EXPECT_EQ(gLedger.sizes[0], sizeof(float) * pitch * kHeight);
    EXPECT_EQ(LiveArrays(), 0);
}

// The forward conversion has been applied when the smoothing fails; the
// image is converted back before the failure passes on, so the caller holds
// RGB again: the plain round trip of what it passed in.
TEST(AllocationFailure, ChromaBlur2RestoresRGBAndRethrows) {
    const std::vector<std::uint8_t> original = colour_test::RandomBytes(kPitch * kHeight, 4);
    std::vector<std::uint8_t> roundTrip = original;
    colour_test::PlainToYCbCr(roundTrip, kWidth, kHeight, kPitch);
    colour_test::PlainToRGB(roundTrip, kWidth, kHeight, kPitch);
    for (int failAt = 1; failAt <= kBuffers; ++failAt) {
        SCOPED_TRACE("failing buffer " + std::to_string(failAt));
        std::vector<std::uint8_t> image = original;
        Arm(failAt);
        EXPECT_THROW(ChromaBlur2(image.data(), kWidth, kHeight, kPitch, 1, 3), std::bad_alloc);
        gLedger.armed = false;
        EXPECT_EQ(LiveArrays(), 0);
        EXPECT_EQ(image, roundTrip);
    }
}

}  // namespace
