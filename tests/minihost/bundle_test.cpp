// The shipped macOS bundle through the Mach-O loader, on this processor's
// slice (--bundle=PATH), against the Linux module in the macOS behaviour
// (--reference=PATH): every colour at amounts from both ends of the slider
// and between whole numbers gives the same bytes from both, and the digests
// of the x86-64 renders. The photograph and the selectors are proven by the
// host-level tests, which run against the bundle too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "minihost.h"
#include "test_options.h"

namespace {

std::string g_bundle, g_reference;

// An image holding every RGB colour once, alpha varying with the colour.
minihost::Image AllColours() {
    minihost::Image img(4096, 4096);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const uint8_t r = i >> 16, g = i >> 8, b = i;
        img.at(i % 4096, i / 4096) = PF_Pixel{static_cast<uint8_t>(r * 7 + g * 3 + b), r, g, b};
    }
    return img;
}

// FNV-1a, 64 bits, over the pixels.
uint64_t Digest(const minihost::Image& img) {
    uint64_t d = 0xcbf29ce484222325u;
    for (uint8_t byte : img.bytes) d = (d ^ byte) * 0x100000001b3u;
    return d;
}

struct Instance {
    minihost::Module module;
    minihost::Host host{module};
    explicit Instance(const std::string& path) : module(path) {
        EXPECT_EQ(host.GlobalSetup(), 0);
        EXPECT_EQ(host.ParamsSetup(), 0);
        EXPECT_EQ(host.SequenceSetup(), 0);
    }
    ~Instance() { host.SequenceSetdown(); }
};

TEST(Bundle, EveryColourGivesTheLinuxModulesBytesAndTheStoredDigest) {
    ASSERT_FALSE(g_bundle.empty() || g_reference.empty()) << "usage: --bundle=PATH --reference=PATH";
    struct Case {
        PF_Fixed amount;  // 16.16, as the host hands the slider over
        uint64_t digest;
    };
    const Case kCases[] = {
        {static_cast<PF_Fixed>(-100 * 65536), 0xca825ef9de6199bdu},
        {static_cast<PF_Fixed>(-25 * 65536), 0x3f5ad3d0f8bc4074u},         // the slider's default
        {static_cast<PF_Fixed>(-49152), 0x3ce4685e3a9a5476u},              // -0.75, which the effect takes as 0
        {static_cast<PF_Fixed>(37 * 65536 + 32768), 0xb0d17db28d2c55b2u},  // 37.5: the effect takes the whole number
        {static_cast<PF_Fixed>(100 * 65536), 0x53b880fe81182156u},
    };
    Instance bundle(g_bundle), reference(g_reference);
    ASSERT_NE(bundle.module.macho_cputype(), 0u);
    const minihost::Image in = AllColours();
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount / 65536.0);
        minihost::Image ours(in.width, in.height), theirs(in.width, in.height);
        minihost::Image src = in;
        ASSERT_EQ(bundle.host.Render(src, ours, c.amount), 0);
        ASSERT_EQ(reference.host.Render(src, theirs, c.amount), 0);
        size_t differ = 0;
        for (size_t i = 0; i < ours.bytes.size(); ++i) differ += ours.bytes[i] != theirs.bytes[i];
        EXPECT_EQ(differ, 0u) << "bytes unlike the Linux module's";
        const uint64_t digest = Digest(ours);
        std::printf("every colour, amount %g: %zu bytes compared, %zu differ, digest 0x%016llx\n", c.amount / 65536.0,
                    ours.bytes.size(), differ, static_cast<unsigned long long>(digest));
        EXPECT_EQ(digest, c.digest);
    }
}

// The one thing the loader does not do: unwind an exception through the
// module's frames. Without a suite broker the effect's suite handler
// throws, so the process ends, saying why.
TEST(BundleDeathTest, AnExceptionThroughTheModuleEndsTheProcessWithAMessage) {
    ASSERT_FALSE(g_bundle.empty()) << "usage: --bundle=PATH";
    auto render_without_broker = [] {
        Instance bundle(g_bundle);
        bundle.host.set_threads(1);
        bundle.host.faults.no_broker = true;
        minihost::Image in(3, 3), out(3, 3);
        bundle.host.Render(in, out, 0);
    };
    EXPECT_DEATH(render_without_broker(),
                 "the module threw an exception \\(type 10SuiteError\\) through its own frames");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_bundle = testing_support::TestOption(argc, argv, "bundle");
    g_reference = testing_support::TestOption(argc, argv, "reference");
    return RUN_ALL_TESTS();
}
