// Raw streams in ffmpeg's pixel layouts (--pix-fmt), each equal to the ARGB
// stream's render in that layout, and the streams that are no stream of
// frames, each reported with its own message and status.
#include <string>
#include <vector>

#include "support.h"

namespace cli_tests {
namespace {

// Both tests run the render command with 7x5 frames on standard input and judge what comes out.
// The layout test grades one set of noise pixels with the reference look, then packs input and
// expected output through the same Packed, so the two must agree byte for byte. The other test
// feeds streams that do not divide into frames or are not raw pixels, and checks the exit status
// and a part of the message. The frame size is also spelled out as "7x5" and in the expected byte
// counts, so the constants cannot change alone.
constexpr int kW = 7, kH = 5, kFrames = 3;
constexpr size_t kPixels = size_t(kW) * kH * kFrames;

// ARGB pixels in `format`'s byte order (the test's own statement of them).
std::string Packed(const std::vector<uint8_t>& argb, const std::string& format) {
    std::string out;
    for (size_t i = 0; i < argb.size(); i += 4) {
        // The brace lists below append as lists of char, and a uint8_t variable there would be a
        // narrowing error, so the bytes are converted first.
        const char a = argb[i], r = argb[i + 1], g = argb[i + 2], b = argb[i + 3];
        if (format == "argb") out += {a, r, g, b};
        if (format == "rgba") out += {r, g, b, a};
        if (format == "bgra") out += {b, g, r, a};
        if (format == "rgb24") out += {r, g, b};
    }
    return out;
}

TEST(RawFormats, EachLayoutEqualsTheArgbRender) {
    const std::string dir = Scratch("pix-fmt");
    std::vector<uint8_t> frames = Noise(kPixels * 4, 11);
    for (const char* format : {"argb", "rgba", "bgra", "rgb24"}) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> argb = frames;
        if (std::string(format) == "rgb24")
            for (size_t i = 0; i < argb.size(); i += 4) argb[i] = 255;  // what the tool gives rgb24
        std::vector<uint8_t> expected = argb;
        // Look works in place, so argb stays the input. The command line gives no --saturation, so
        // -25 has to match the tool's default.
        cli_reference::Look(expected.data(), kPixels, -25, Config().macos());
        WriteFile(dir + "/in.raw", Packed(argb, format));
        const Result r = Tool({"render", "-", "-", "--raw", "7x5", "--pix-fmt", format, "--module", Config().module},
                              dir + "/in.raw", dir + "/out.raw");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir + "/out.raw"), Packed(expected, format));
    }
}

TEST(RawFormats, StreamsThatAreNoFramesAreReported) {
    const std::string dir = Scratch("raw-malformed");
    const std::string frame(size_t(kW) * kH * 4, '\x40');
    // The explicit length keeps the zero bytes: without it the string would end at the first one,
    // after the 8 signature bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::string exr("\x76\x2f\x31\x01\x02\0\0\0channels", 16);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        int status;
        const char* said;
    };
    // A frame is 7 * 5 * 4 = 140 bytes as argb and 105 as rgb24. Two rgb24 frames are 210 bytes,
    // one argb frame and 70 over; one argb frame is 105 and 35 over. The short PNG has 16 bytes,
    // less than a frame, so its signature must be reported ahead of the length. A bad option gives
    // status 2, a bad stream 1.
    const Case kCases[] = {
        {"empty", "", {}, 1, "standard input: empty stream, no frames to render (frames of 7x5 argb are 140 bytes)"},
        {"not whole frames",
         frame + frame.substr(0, 30),
         {},
         1,
         "stream ends inside frame 2 (30 of its 140 bytes); the 1 whole frame before it was written (frames of 7x5 "
         "argb are 140 bytes: check --raw and --pix-fmt)"},
        {"rgb24 taken as argb",
         std::string(size_t(kW) * kH * 3 * 2, '\x10'),
         {},
         1,
         "stream ends inside frame 2 (70 of its 140 bytes)"},
        {"argb taken as rgb24", frame, {"--pix-fmt", "rgb24"}, 1, "stream ends inside frame 2 (35 of its 105 bytes)"},
        {"a PNG file", png + frame, {}, 1, "standard input: starts with a PNG file's signature, not raw pixels"},
        {"a short PNG file", png, {}, 1, "standard input: starts with a PNG file's signature, not raw pixels"},
        {"an EXR file", exr + frame, {}, 1, "standard input: starts with an EXR file's signature, not raw pixels"},
        {"an unknown layout", frame, {"--pix-fmt", "yuv420p"}, 2, "--pix-fmt"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir + "/in.raw", c.bytes);
        std::vector<std::string> args = {"render", "-", "-", "--raw", "7x5", "--module", Config().module};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Tool(args, dir + "/in.raw", dir + "/out.raw");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace cli_tests
