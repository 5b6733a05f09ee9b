// A run's frames through FrameLook with a module of the test's own (every
// channel inverted, alpha kept): a host's RGBA frames looked up straight
// into their outputs, the frame before the run kept as its first, and the
// proof on that frame and on the checked rows giving the table up, with
// the frame then left to the module and nothing of it written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_look.h"
#include "minihost.h"
#include "pixel_layouts.h"

namespace {

constexpr int32_t kW = 1024, kH = 1024;  // two such frames pay for the table

// The fake module. Once `wrong` is set it renders a lone row differently
// (green one off), as a module whose look depends on where a pixel stands
// would: the table's frames of colours are still right, the checked rows
// are not.
struct FakeModule {
    bool wrong = false;
    int renders = 0;
    std::vector<std::string> notices;
    void Render(minihost::Image& image) {
        ++renders;
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                PF_Pixel& p = image.at(x, y);
                p.red = static_cast<uint8_t>(255 - p.red);
                p.green = static_cast<uint8_t>(255 - p.green + (wrong && image.height == 1 ? 1 : 0));
                p.blue = static_cast<uint8_t>(255 - p.blue);
            }
    }
    look::LookModule Look() {
        look::LookModule m;
        m.render = [this](minihost::Image& image) { Render(image); };
        m.pool = [] { return nullptr; };
        m.notice = [this](const std::string& why) { notices.push_back(why); };
        return m;
    }
};

// An RGBA frame of 4,096 colours (every alpha among them) in an order of
// its own, so that its colours are rendered once in a run; its plain look.
std::vector<uint32_t> Frame(uint32_t seed) {
    std::vector<uint32_t> words(4096);
    uint32_t x = 12345;
    for (uint32_t& w : words) w = x = x * 1664525u + 1013904223u;
    std::vector<uint32_t> frame(size_t(kW) * kH);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = words[(i * 40503 + seed * 977) % words.size()];
    return frame;
}
std::vector<uint32_t> Plain(const std::vector<uint32_t>& rgba) {
    std::vector<uint32_t> out(rgba);
    for (uint32_t& w : out) w = (~w & 0xFFFFFFu) | (w & 0xFF000000u);
    return out;
}

// The frames of a run, three in turn, made once for every case (a sanitizer
// build makes each pass over a frame slow).
struct Frames {
    std::vector<uint32_t> in[3], plain[3];
    Frames() {
        for (uint32_t k = 0; k < 3; ++k) plain[k] = Plain(in[k] = Frame(k));
    }
};
const Frames& RunFrames() {
    static const Frames frames;
    return frames;
}

// The frame in the effect's layout, as a face hands it to Render.
minihost::Image Argb(const std::vector<uint32_t>& rgba) {
    minihost::Image image(kW, kH);
    std::memcpy(image.bytes.data(), rgba.data(), image.bytes.size());
    look::RgbaToArgb(image.bytes.data(), rgba.size());
    return image;
}
std::vector<uint32_t> Rgba(minihost::Image image) {
    look::ArgbToRgba(image.bytes.data(), size_t(kW) * kH);
    std::vector<uint32_t> out(size_t(kW) * kH);
    std::memcpy(out.data(), image.bytes.data(), image.bytes.size());
    return out;
}

bool LookUp(look::FrameLook& look, const std::vector<uint32_t>& in, std::vector<uint32_t>& out, int32_t number) {
    return look.LookUpRgba(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()), kW, kH,
                           number);
}

TEST(FrameLookRgba, TheFrameBeforeTheRunIsProvenOnAndTheTableTakenAtOnce) {
    struct Case {
        const char* name;
        bool kept;          // a frame before the run, rendered by the module, handed over
        bool kept_wrong;    // ... its render differing from the module's at one pixel
        bool wrong_later;   // the module renders rows differently from the second lookup on
        int32_t looked_up;  // frames of the run's five (twelve) that the table looks up
        const char* notice;
    };
    const Case kCases[] = {
        {"kept", true, false, false, 5, ""},
        {"not kept", false, false, false, 4, ""},
        {"kept, wrong", true, true, false, 0, "disagrees with the module's render of the first frame (at pixel 17, 3)"},
        // Checked rows at the first and ninth lookups: from the ninth on,
        // the frames are the module's again.
        {"row disagrees", true, false, true, 8, "disagrees with the module's render of frame 10"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeModule module;
        look::FrameLook look(module.Look(), "");
        if (c.kept) {
            const std::vector<uint32_t> before = Frame(100);
            minihost::Image in = Argb(before), out = Argb(before);
            module.Render(out);
            if (c.kept_wrong) out.at(17, 3).blue ^= 1;
            look.Rendered(std::move(in), std::move(out));
        }
        int32_t looked_up = 0;
        const int32_t frames = c.wrong_later ? 12 : 5;
        for (int32_t n = 2; n < 2 + frames; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const std::vector<uint32_t>& in = RunFrames().in[n % 3];
            if (c.wrong_later && looked_up == 1) module.wrong = true;
            std::vector<uint32_t> out(in.size(), 0xdeadbeef);
            if (LookUp(look, in, out, n)) {
                ++looked_up;
                ASSERT_EQ(out, RunFrames().plain[n % 3]);
                continue;
            }
            ASSERT_EQ(out, std::vector<uint32_t>(in.size(), 0xdeadbeef)) << "written, yet left to Render";
            minihost::Image image = Argb(in);
            look.Render(image, n);
            ASSERT_EQ(Rgba(std::move(image)), RunFrames().plain[n % 3]);
        }
        EXPECT_EQ(looked_up, c.looked_up) << look.Describe();
        if (*c.notice == '\0') {
            EXPECT_EQ(module.notices, std::vector<std::string>{});
            EXPECT_NE(look.Describe().find(c.kept ? "built at frame 2" : "built at frame 3"), std::string::npos)
                << look.Describe();
        } else {
            ASSERT_EQ(module.notices.size(), 1u);
            EXPECT_NE(module.notices[0].find(c.notice), std::string::npos) << module.notices[0];
        }
    }
}

}  // namespace
