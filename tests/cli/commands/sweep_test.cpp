// The sweep command's contact sheet: its labels set in a typeface.
#include <map>

#include "support.h"

namespace cli_tests {
namespace {

TEST(Sweep, LabelsSetInATypeface) {
    const std::string d = Scratch("sweep");
    const Result r = Tool({"sweep", Config().photo, d + "/sheet.png", "--module", Config().module});
    ASSERT_EQ(r.status, 0) << r.err;
    const Samples sheet = ReadSamples(d + "/sheet.png");
    const Samples photo = ReadSamples(Config().photo);
    ASSERT_GT(sheet.height, 2 * photo.height);
    // The strip under the first tile: a typeface's smoothed edges give many
    // shades between the background and the ink, a bitmap font none.
    std::map<uint8_t, int> shades;
    const int gap = (sheet.width - 4 * photo.width) / 5;
    for (int y = gap + photo.height; y < sheet.height / 2; ++y)
        for (int x = gap; x < gap + photo.width; ++x) ++shades[sheet.data[(size_t(y) * sheet.width + x) * 3]];
    EXPECT_GT(shades.size(), 16u);
    EXPECT_GT(shades.rbegin()->first, 200);  // and the ink is there
}

}  // namespace
}  // namespace cli_tests
