// The tool's tests. With --make-fixtures, writes the golden runs' inputs
// into the work folder instead of running tests.
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support.h"
#include "test_options.h"

namespace fs = std::filesystem;

namespace cli_tests {
namespace {
// Empty until main fills it from the command line, before the fixtures are made or any test runs.
// Config gives the tests read-only access; Tool, Scratch and MakeFixtures read it directly.
Paths g_setup;
}  // namespace

const Paths& Config() { return g_setup; }

Samples ReadSamples(const std::string& path) {
    Samples s;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // the stored values, as the tool reads them
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        // The failure is recorded but does not stop the test: the caller gets an empty Samples and
        // goes on.
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return s;
    }
    s.width = in->spec().width;
    s.height = in->spec().height;
    s.channels = in->spec().nchannels;
    s.data.resize(size_t(s.width) * s.height * s.channels);
    // UINT8 makes the library convert deeper files as it reads, so a 16-bit image also comes back
    // as one byte per sample.
    if (!in->read_image(0, 0, 0, s.channels, OIIO::TypeDesc::UINT8, s.data.data()))
        ADD_FAILURE() << path << ": " << in->geterror();
    return s;
}

// An ASSERT here returns from this function only; the calling code carries on after a failed
// write.
void WriteSamples(const std::string& path, const Samples& s, const std::string& compression) {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << OIIO::geterror();
    OIIO::ImageSpec spec(s.width, s.height, s.channels, OIIO::TypeDesc::UINT8);
    if (s.channels == 4) {
        spec.alpha_channel = 3;
        // Marks the colours as not multiplied by alpha, so that they are stored as given.
        // Otherwise the PNG writer would divide them by alpha and change the bytes.
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (!compression.empty()) spec.attribute("compression", compression);
    // Closing is checked too, since a write error may show only when the file is finished.
    ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, s.data.data()) && out->close())
        << out->geterror();
}

// Puts alpha first, as the comparisons expect. Grey is repeated into red, green and blue, and a
// missing alpha becomes 255: the two-channel pixel (90, 128) gives 128, 90, 90, 90.
std::vector<uint8_t> ToArgb(const Samples& s) {
    const size_t n = size_t(s.width) * s.height;
    std::vector<uint8_t> argb(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = s.data.data() + i * s.channels;
        uint8_t* d = argb.data() + 4 * i;
        switch (s.channels) {
            case 1: d[0] = 255, d[1] = d[2] = d[3] = p[0]; break;
            case 2: d[0] = p[1], d[1] = d[2] = d[3] = p[0]; break;
            case 3: d[0] = 255, d[1] = p[0], d[2] = p[1], d[3] = p[2]; break;
            default: d[0] = p[3], d[1] = p[0], d[2] = p[1], d[3] = p[2]; break;
        }
    }
    return argb;
}

// The status is left unchecked, because tests of refusals expect a failing one.
Result Tool(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    return Run(g_setup.ashgrade, args, in, out);
}

int Shell(const std::string& command) {
    // Without pipefail, a pipeline would report only its last command's status and hide an earlier
    // failure.
    const Result r = Run("/bin/bash", {"-o", "pipefail", "-c", command});
    if (r.status != 0) ADD_FAILURE() << command << "\n" << r.err;
    return r.status;
}

std::string Ffmpeg() { return std::string(FFMPEG) + " -nostdin -hide_banner -loglevel error -y"; }

// Empties the folder on each call, so asking twice for one name deletes the first call's files.
// The behaviour in the path keeps runs with different --behaviour values apart.
std::string Scratch(const std::string& name) {
    const fs::path dir = fs::path(g_setup.work) / "scratch" / (g_setup.behaviour + "." + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string Frame(const std::string& dir, const char* stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s.%04d.png", stem, frame);
    return dir + name;
}

::testing::AssertionResult SameArgb(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                    int width) {
    // The loop below indexes both buffers by the first one's size, so the sizes must match first.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " and " << actual.size();
    size_t per_channel[4] = {0, 0, 0, 0}, total = 0;
    std::string first;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        ++per_channel[i % 4];
        // Every difference is counted, but only the first five are spelled out, to keep the
        // message short.
        if (++total <= 5) {
            // With width 96, byte 389 belongs to pixel 97, which is (1,1), and is its channel 1,
            // red.
            const size_t px = i / 4;
            first += " (" + std::to_string(px % width) + "," + std::to_string(px / width) + ") channel " +
                     std::to_string(i % 4) + ": " + std::to_string(expected[i]) + " expected, " +
                     std::to_string(actual[i]) + " written;";
        }
    }
    if (total == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << total << " bytes differ (alpha " << per_channel[0] << ", red "
                                         << per_channel[1] << ", green " << per_channel[2] << ", blue "
                                         << per_channel[3] << "):" << first;
}

namespace {

// The golden runs' inputs: every colour once, RGBA with every alpha value,
// grey, and 16-bit samples that convert to 8 bits exactly.
int MakeFixtures() {
    // Clears the whole work folder, scratch folders included, so the fixtures must be made before
    // anything else is put there.
    fs::remove_all(g_setup.work);
    fs::create_directories(g_setup.work);
    const std::string w = g_setup.work + "/";
    Samples all{4096, 4096, 3, {}};
    all.data.resize(3u << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        // Each store keeps the low byte only: 0x123456 becomes 0x12, 0x34, 0x56. The 2^24 values
        // of i exactly fill 4096 by 4096 pixels.
        all.data[3 * i] = i >> 16, all.data[3 * i + 1] = i >> 8, all.data[3 * i + 2] = i;
    }
    WriteSamples(w + "allcolours.tif", all, "none");

    Samples rgba{41, 35, 4, Noise(41 * 35 * 4, 7)};
    // The 1435 pixels run through all 256 alpha values more than five times.
    for (size_t i = 0; i < size_t(41) * 35; ++i) rgba.data[4 * i + 3] = static_cast<uint8_t>(i);
    WriteSamples(w + "rgba.png", rgba);

    Samples grey{35, 39, 1, {}};
    // As 37 is odd, the low byte takes all 256 values before it repeats.
    for (int i = 0; i < 35 * 39; ++i) grey.data.push_back(static_cast<uint8_t>(i * 37));
    WriteSamples(w + "grey.png", grey);

    // 16 bits per sample, each an 8-bit value times 257, so 8 bits hold it exactly.
    const int dw = 37, dh = 21;
    std::vector<uint16_t> deep(size_t(dw) * dh * 3);
    const std::vector<uint8_t> noise = Noise(deep.size(), 11);
    // Multiplying by 257 maps 255 to 65535, the full 16-bit range.
    for (size_t i = 0; i < deep.size(); ++i) deep[i] = static_cast<uint16_t>(noise[i] * 257);
    auto out = OIIO::ImageOutput::create(w + "deep16.tif");
    OIIO::ImageSpec spec(dw, dh, 3, OIIO::TypeDesc::UINT16);
    if (!out || !out->open(w + "deep16.tif", spec) || !out->write_image(OIIO::TypeDesc::UINT16, deep.data()) ||
        !out->close()) {
        std::fprintf(stderr, "cannot write deep16.tif\n");
        return 1;
    }
    Samples deep8{dw, dh, 3, noise};
    WriteSamples(w + "deep16.expected-input.png", deep8);
    return 0;
}

}  // namespace
}  // namespace cli_tests

int main(int argc, char** argv) {
    // Removes GoogleTest's own flags from argv before the options below are looked up.
    testing::InitGoogleTest(&argc, argv);
    using cli_tests::g_setup;
    using testing_support::TestOption;
    g_setup.ashgrade = TestOption(argc, argv, "ashgrade");
    g_setup.module = TestOption(argc, argv, "module");
    g_setup.behaviour = TestOption(argc, argv, "behaviour");
    g_setup.work = TestOption(argc, argv, "work");
    g_setup.photo = TestOption(argc, argv, "photo");
    g_setup.fakes = TestOption(argc, argv, "fakes");
    bool fixtures = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--make-fixtures") == 0) fixtures = true;
    // Comes before the usage check, as making fixtures needs only --work.
    if (fixtures) return cli_tests::MakeFixtures();
    // Under the sanitizers, the tool's runs get whole stacks for their leak
    // reports, so that the one known leak of the image library (lsan.supp)
    // is told apart from any of ours.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
        // Appended last, because a later setting overrides an earlier one in the sanitizer's
        // options.
        setenv("ASAN_OPTIONS", (std::string(asan) + ":fast_unwind_on_malloc=0").c_str(), 1);
        // The final 0 keeps an LSAN_OPTIONS that is already set.
        setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" LSAN_SUPPRESSIONS, 0);
    }
    // Listing runs no test, so it works without the paths required below.
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (g_setup.ashgrade.empty() || g_setup.module.empty() || g_setup.work.empty()) {
        std::fprintf(stderr,
                     "usage: %s --ashgrade=PATH --module=PATH --behaviour=windows|macos --work=DIR "
                     "--photo=PATH --fakes=DIR [gtest options]\n",
                     argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
