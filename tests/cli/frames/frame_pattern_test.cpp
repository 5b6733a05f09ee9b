// Frame patterns and frame lists as sequence.cpp reads and writes them:
// the names a pattern gives each frame, and lists of frames in ascending
// order, each once, with their compact form.
#include "base/failure.h"
#include "frames/sequence.h"
#include "support.h"

namespace cli_tests {
namespace {

using ashgrade::FramePattern;

TEST(FramePattern, NamesFramesAsWritten) {
    struct Case {
        const char* pattern;
        int32_t frame;
        const char* path;
    };
    const Case kCases[] = {
        {"plate.%04d.exr", 7, "plate.0007.exr"},
        {"plate.%04d.exr", 12345, "plate.12345.exr"},
        {"plate.####.exr", 1001, "plate.1001.exr"},
        {"a/b.#.png", 3, "a/b.0003.png"},       // a lone '#' is four digits, as oiiotool reads it
        {"plate.@@@.exr", 7, "plate.007.exr"},  // '@' is one digit each
        {"plate.@.exr", 7, "plate.7.exr"},
        {"plate.#@.exr", 7, "plate.00007.exr"},  // mixed: four per '#', one per '@'
        {"plate.@@@@@@@@@@.exr", 1, ""},
        {"f%d.png", 0, "f0.png"},
        {"100%%.%02d.tif", 5, "100%.05.tif"},
        {"##########", 1, ""},  // more than nine digits: refused
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_TRUE(FramePattern::Names(c.pattern));
        if (c.path[0] == '\0') {
            EXPECT_THROW(FramePattern::Parse(c.pattern), ashgrade::Failure);
            continue;
        }
        const FramePattern p = FramePattern::Parse(c.pattern);
        EXPECT_EQ(p.Path(c.frame), c.path);
        EXPECT_EQ(p.FrameOf(c.path), c.frame);
    }
    // Only the spelling the pattern writes is one of its frames.
    const FramePattern p = FramePattern::Parse("plate.%04d.exr");
    for (const char* other : {"plate.007.exr", "plate.00007.exr", "plate.0007.png", "plate.00a7.exr", "plate..exr"})
        EXPECT_EQ(p.FrameOf(other), -1) << other;
    EXPECT_FALSE(FramePattern::Names("plain.png"));
    EXPECT_FALSE(FramePattern::Names("100%%.png"));
    for (const char* bad : {"a.%4d.png", "a.%04x.png", "a.%04d.%04d.png", "a.##.%d.png", "a.%.png", "a.%010d.png"})
        EXPECT_THROW(FramePattern::Parse(bad), ashgrade::Failure) << bad;
}

TEST(FramePattern, FrameListsAscendingOnce) {
    struct Case {
        const char* text;
        std::vector<int32_t> frames;  // empty: refused
        const char* compact;
    };
    const Case kCases[] = {
        {"1001-1005", {1001, 1002, 1003, 1004, 1005}, "1001-1005"},
        {"1-10x3", {1, 4, 7, 10}, "1,4,7,10"},
        {"1-9x4,2,3", {1, 2, 3, 5, 9}, "1-3,5,9"},
        {"7", {7}, "7"},
        {"5,5,4-6", {4, 5, 6}, "4-6"},
        {"0-1", {0, 1}, "0,1"},
        {"", {}, ""},
        {"5-1", {}, ""},
        {"1-5x0", {}, ""},
        {"-3", {}, ""},
        {"1-", {}, ""},
        {"a", {}, ""},
        {"1,,2", {}, ""},
        {"1-5x", {}, ""},
        {"1000000000", {}, ""},
        {"0-99999999", {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        if (c.frames.empty()) {
            EXPECT_THROW(ashgrade::ParseFrames(c.text), ashgrade::Failure);
            continue;
        }
        const std::vector<int32_t> frames = ashgrade::ParseFrames(c.text);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(ashgrade::FramesText(frames), c.compact);
    }
}

}  // namespace
}  // namespace cli_tests
