// The tool among ffmpeg's: a generated clip piped through it and stored
// losslessly, the Hald CLUT applied by ffmpeg's haldclut, and the .cube file
// read by ffmpeg's lut3d.
#include "support.h"

namespace cli_tests {
namespace {

TEST(Ffmpeg, ClipPipedThroughTheToolRoundTripsLosslessly) {
    const Paths& s = Config();
    const std::string dir = Scratch("ffmpeg-clip");
    const std::string source =
        Ffmpeg() + " -f lavfi -i testsrc2=size=320x180:rate=10 -frames:v 6 -pix_fmt argb -f rawvideo";
    ASSERT_EQ(Shell(source + " " + dir + "/source.raw"), 0);
    ASSERT_EQ(Shell(source + " - | " + s.ashgrade + " render - - --raw 320x180 --module " + s.module + " | " +
                    Ffmpeg() + " -f rawvideo -pix_fmt argb -s 320x180 -r 10 -i - -c:v ffv1 " + dir + "/clip.mkv"),
              0);
    ASSERT_EQ(Shell(Ffmpeg() + " -i " + dir + "/clip.mkv -f rawvideo -pix_fmt argb " + dir + "/decoded.raw"), 0);

    const std::string src = ReadFile(dir + "/source.raw"), decoded = ReadFile(dir + "/decoded.raw");
    ASSERT_EQ(src.size(), size_t(320) * 180 * 4 * 6);
    std::vector<uint8_t> expected(src.begin(), src.end());
    cli_reference::Look(expected.data(), expected.size() / 4, -25, s.macos());
    EXPECT_TRUE(SameArgb(expected, std::vector<uint8_t>(decoded.begin(), decoded.end()), 320));
}

TEST(Ffmpeg, HaldClutReproducesTheRenderExactly) {
    const Paths& s = Config();
    const std::string dir = Scratch("ffmpeg-hald");
    const std::string hald = s.work + "/hald." + s.behaviour + ".png";  // the golden run's, at Saturation 25
    const Result render = Tool({"render", s.photo, dir + "/render.png", "-s", "25", "--module", s.module});
    ASSERT_EQ(render.status, 0) << render.err;
    ASSERT_EQ(Shell(Ffmpeg() + " -i " + s.photo + " -i " + hald + " -filter_complex " +
                    "'[0:v][1:v]haldclut=interp=nearest,format=rgb24' -frames:v 1 " + dir + "/applied.png"),
              0);
    const Samples ours = ReadSamples(dir + "/render.png"), theirs = ReadSamples(dir + "/applied.png");
    ASSERT_EQ(theirs.channels, 3);
    EXPECT_TRUE(SameArgb(ToArgb(ours), ToArgb(theirs), ours.width));
}

TEST(Ffmpeg, CubeLoadsInLut3d) {
    const Paths& s = Config();
    const std::string dir = Scratch("ffmpeg-cube");
    // The default lattice loads and applies.
    const Result cube = Tool({"lut", dir + "/look.cube", "--module", s.module});
    ASSERT_EQ(cube.status, 0) << cube.err;
    ASSERT_EQ(
        Shell(Ffmpeg() + " -i " + s.photo + " -vf lut3d=file=" + dir + "/look.cube -frames:v 1 " + dir + "/cube.png"),
        0);
    // With 18 points per axis every lattice point is a multiple of 15; on
    // those colours nearest lookup gives the render within the rounding of
    // the file's six decimals.
    const Result small = Tool({"lut", dir + "/look18.cube", "--size", "18", "--module", s.module});
    ASSERT_EQ(small.status, 0) << small.err;
    std::string grid;
    for (int b = 0; b < 18; ++b)
        for (int g = 0; g < 18; ++g)
            for (int r = 0; r < 18; ++r) grid += {char(r * 15), char(g * 15), char(b * 15)};
    WriteFile(dir + "/grid.rgb", grid);  // 5832 pixels: 81 x 72
    ASSERT_EQ(Shell(Ffmpeg() + " -f rawvideo -pix_fmt rgb24 -s 81x72 -i " + dir + "/grid.rgb -vf lut3d=file=" + dir +
                    "/look18.cube:interp=nearest -f rawvideo -pix_fmt rgb24 " + dir + "/graded.rgb"),
              0);
    const std::string graded = ReadFile(dir + "/graded.rgb");
    ASSERT_EQ(graded.size(), grid.size());
    const auto table = cli_reference::ToneTable(s.macos());
    int worst = 0;
    for (size_t i = 0; i < grid.size(); i += 3) {
        uint8_t rgb[3] = {uint8_t(grid[i]), uint8_t(grid[i + 1]), uint8_t(grid[i + 2])};
        cli_reference::LookRgb(rgb, -25, table);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(uint8_t(graded[i + k])) - int(rgb[k])));
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace cli_tests
