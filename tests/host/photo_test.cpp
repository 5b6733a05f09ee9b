// The bundled photograph, rendered through the module, against digests of
// the bytes the x86-64 build renders: every processor the module is built
// for must give exactly these.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support.h"

using namespace testing_support;

namespace {

// assets/coffee.png decoded by tests/support/png_to_argb.py at build time.
minihost::Image Photograph() {
    std::ifstream f(VELMORA_PHOTO_ARGB, std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (raw.size() < 8) return {};
    uint32_t w = 0, h = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t(raw[k]) << (8 * k), h |= uint32_t(raw[4 + k]) << (8 * k);
    if (raw.size() != 8 + size_t(w) * h * 4) return {};
    minihost::Image img(static_cast<int32_t>(w), static_cast<int32_t>(h));
    for (uint32_t y = 0; y < h; ++y) std::memcpy(img.row(y), raw.data() + 8 + size_t(y) * w * 4, size_t(w) * 4);
    return img;
}

// FNV-1a, 64 bits, over the pixels row by row (padding left out).
uint64_t Digest(const minihost::Image& img) {
    uint64_t d = 0xcbf29ce484222325u;
    for (int32_t y = 0; y < img.height; ++y) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(img.row(y));
        for (int32_t i = 0; i < img.width * 4; ++i) d = (d ^ p[i]) * 0x100000001b3u;
    }
    return d;
}

TEST(Photograph, RendersTheGoldenBytes) {
    struct Case {
        int amount;
        uint64_t windows, macos;  // digests of the x86-64 renders
    };
    const Case kCases[] = {
        {-25, 0xfc62037015b350a7u, 0xc02340855ddf3694u},  // the slider's default
        {60, 0x12a84564f537cb6au, 0x87ef359784e2fe8bu},
        {-100, 0xbcaf799427d2efe6u, 0xa7d4004c31f3b557u},
    };
    minihost::Image in = Photograph();
    ASSERT_EQ(in.width, 600);
    ASSERT_EQ(in.height, 400);
    Instance inst;
    std::array<uint8_t, 256> table{};
    std::memcpy(table.data(), *inst.host.out_data.sequence_data, table.size());
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        minihost::Image out(in.width, in.height);
        ASSERT_EQ(inst.host.Render(in, out, Fixed(c.amount)), 0);
        int differ = 0;
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x)
                differ += !(out.at(x, y) == plain::Look(in.at(x, y), c.amount, table));
        EXPECT_EQ(differ, 0) << "pixels unlike the plain formulation";
        const uint64_t digest = Digest(out);
        std::printf("photograph, %s form, amount %d: digest 0x%016llx\n", TestForm().behaviour.c_str(), c.amount,
                    static_cast<unsigned long long>(digest));
        EXPECT_EQ(digest, TestForm().macos() ? c.macos : c.windows);
    }
}

}  // namespace
