// Movies through the tool, made here by ffmpeg: a table of clips rendered
// movie to movie and held against the input (codec, profile, pixel format,
// frames, rate, timecode, tags; the other streams' packets; the pixels
// within what the codec alone loses, measured here), movie to sequence and
// back, and the refusals.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support.h"

namespace cli_tests {
namespace {

// What a command line prints, by way of `file`.
std::string Output(const std::string& command, const std::string& file) {
    EXPECT_EQ(Shell(command + " > " + file), 0);
    return ReadFile(file);
}

// The facts of every stream ffprobe tells that a render must keep.
std::string Probe(const std::string& path) {
    return Output(
        "ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,profile,pix_fmt,"
        "width,height,r_frame_rate,nb_read_frames,color_space,color_range,color_primaries,"
        "color_transfer,field_order,sample_rate:stream_tags=timecode,reel_name -of compact " +
            path,
        path + ".probe");
}

// The packets of the audio ("a") or the data streams ("d", a timecode
// track) as their hashes; the data's with their times too.
std::string OtherPackets(const std::string& path, const std::string& streams = "a") {
    return Output("ffprobe -v error -select_streams " + streams +
                      " -show_packets -show_data_hash md5 -show_entries "
                      "packet=stream_index,size,data_hash" +
                      (streams == "d" ? ",pts,duration" : "") + " -of compact " + path,
                  path + "." + streams + ".packets");
}

// The frames as 8-bit ARGB, converted the accurate way with `matrix`.
std::vector<uint8_t> Decode(const std::string& path, const std::string& matrix) {
    const std::string file = path + ".argb";
    const std::string in = matrix.empty() ? "" : "in_color_matrix=" + matrix + ":";
    EXPECT_EQ(Shell(Ffmpeg() + " -i " + path + " -map 0:v -vf scale=" + in +
                    "flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp,format=argb -f rawvideo " + file),
              0);
    const std::string bytes = ReadFile(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The mean difference of the colour samples (alpha apart).
double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 0) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / (a.size() * 3 / 4);
}

struct Clip {
    const char* name;
    const char* make;    // ffmpeg's options for the clip after the test source
    const char* encode;  // the same video encoding, for the expected frames
    const char* matrix;  // what the clip's samples encode, for ffmpeg's conversion
    bool lossless;
};

constexpr const char* kHd = " -f lavfi -i testsrc2=size=320x240:rate=25";
const Clip kClips[] = {
    {"prores.mov",
     " -f lavfi -i sine=sample_rate=48000 -t 0.28 -vf setparams=color_primaries=bt709:color_trc=bt709:"
     "colorspace=bt709:range=tv -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 01:00:00:00 -c:a "
     "pcm_s24le",
     "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "bt709", false},
    {"h264.mp4",
     " -f lavfi -i sine=sample_rate=48000 -t 0.28 -vf setparams=color_primaries=bt709:color_trc=bt709:"
     "colorspace=bt709:range=tv -c:v libx264 -pix_fmt yuv420p -c:a aac",
     "-c:v libx264 -crf 16 -pix_fmt yuv420p", "bt709", false},
    {"rgb.mkv", " -t 0.28 -c:v ffv1 -pix_fmt bgr0", "", "", true},
    {"alpha.mov", " -t 0.28 -vf format=yuva444p10le -c:v prores_ks -profile:v 4",
     "-c:v prores_ks -profile:v 4 "
     "-pix_fmt yuva444p10le",
     "bt601", false},
    {"sd.mov",
     " -t 0.28 -vf setparams=color_primaries=smpte170m:color_trc=smpte170m:colorspace=smpte170m:range=tv -c:v "
     "prores_ks -profile:v 2",
     "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "bt601", false},
};

TEST(Movies, ClipsKeepWhatTheyCarryAndTheLookIsWithinTheCodecsLoss) {
    const Paths& s = Config();
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.name);
        const std::string dir = Scratch(std::string("movie-") + c.name);
        const std::string in = dir + "/in." + std::string(c.name), out = dir + "/out." + std::string(c.name);
        ASSERT_EQ(Shell(Ffmpeg() + kHd + c.make + " " + in), 0);
        const Result r = Tool({"render", in, out, "--module", s.module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Probe(out), Probe(in));
        EXPECT_EQ(OtherPackets(out), OtherPackets(in));
        EXPECT_EQ(OtherPackets(out, "d"), OtherPackets(in, "d"));

        std::vector<uint8_t> expected = Decode(in, c.matrix);
        ASSERT_EQ(expected.size(), size_t(320) * 240 * 4 * 7);
        cli_reference::Look(expected.data(), expected.size() / 4, -25, s.macos());
        const std::vector<uint8_t> actual = Decode(out, c.matrix);
        if (c.lossless) {
            EXPECT_TRUE(SameArgb(expected, actual, 320));
            continue;
        }
        // What the codec alone loses: the expected frames through it.
        WriteFile(dir + "/expected.argb", std::string(expected.begin(), expected.end()));
        const std::string out_matrix = std::string(c.matrix) == "bt709" ? "bt709" : "bt601";
        ASSERT_EQ(Shell(Ffmpeg() + " -f rawvideo -pix_fmt argb -s 320x240 -r 25 -i " + dir +
                        "/expected.argb -vf scale=out_color_matrix=" + out_matrix +
                        ":out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp " + c.encode + " " +
                        dir + "/codec." + c.name),
                  0);
        const double codec = MeanError(expected, Decode(dir + "/codec." + c.name, c.matrix));
        const double ours = MeanError(expected, actual);
        EXPECT_LE(ours, codec * 1.25 + 0.25) << "the codec alone loses " << codec;
        if (std::string(c.name) == "alpha.mov") {
            for (size_t i = 0; i < expected.size(); i += 4) ASSERT_EQ(expected[i], actual[i]) << "alpha at " << i / 4;
        }
    }
}

// An HD clip with no colour tags is read as BT.709 (as players read it),
// said so, and written untagged again.
TEST(Movies, UntaggedHdIsReadByItsSizeAndSaidSo) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-untagged");
    ASSERT_EQ(Shell(Ffmpeg() +
                    " -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 2 -c:v libx264 "
                    "-pix_fmt yuv420p " +
                    dir + "/in.mp4"),
              0);
    const Result r = ToolOnATerminal({"render", dir + "/in.mp4", dir + "/out.mp4", "--module", s.module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no colour matrix tagged; read as BT.709 by its size (1280x720)"), std::string::npos) << r.err;
    EXPECT_EQ(Probe(dir + "/out.mp4"), Probe(dir + "/in.mp4"));
    std::vector<uint8_t> expected = Decode(dir + "/in.mp4", "bt709");
    cli_reference::Look(expected.data(), expected.size() / 4, -25, s.macos());
    EXPECT_LE(MeanError(expected, Decode(dir + "/out.mp4", "bt709")), 1.5);
}

TEST(Movies, MovieToSequenceAndBack) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-sequence");
    ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 5 -c:v ffv1 -pix_fmt bgr0 " + dir +
                    "/in.mkv"),
              0);
    Result r = Tool({"render", dir + "/in.mkv", dir + "/f.%04d.png", "--module", s.module});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> expected = Decode(dir + "/in.mkv", "");
    cli_reference::Look(expected.data(), expected.size() / 4, -25, s.macos());
    const size_t frame = size_t(96) * 64 * 4;
    for (int f = 1; f <= 5; ++f) {
        const std::vector<uint8_t> still =
            ToArgb(ReadSamples(dir + "/f." + std::string(f < 10 ? "000" : "00") + std::to_string(f) + ".png"));
        EXPECT_TRUE(
            SameArgb(std::vector<uint8_t>(expected.begin() + (f - 1) * frame, expected.begin() + f * frame), still, 96))
            << "frame " << f;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.0006.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.0000.png"));

    // One frame alone into one still; the look on one thread, the codecs
    // taking the CPUs, unless --threads asks for more.
    r = Tool({"render", dir + "/in.mkv", dir + "/three.png", "--frames", "3", "--stats", "--module", s.module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("threads: 1 (a movie: its codecs' threads take the CPUs)"), std::string::npos) << r.err;
    EXPECT_TRUE(SameArgb(std::vector<uint8_t>(expected.begin() + 2 * frame, expected.begin() + 3 * frame),
                         ToArgb(ReadSamples(dir + "/three.png")), 96));

    // And back into a movie, lossless in Matroska, at the rate asked for.
    r = Tool({"render", dir + "/f.%04d.png", dir + "/back.mkv", "--fps", "30000/1001", "--threads", "3", "--stats",
              "--module", s.module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("threads: 3 (--threads 3)"), std::string::npos) << r.err;
    EXPECT_NE(Probe(dir + "/back.mkv").find("r_frame_rate=30000/1001"), std::string::npos) << Probe(dir + "/back.mkv");
    std::vector<uint8_t> twice = expected;
    cli_reference::Look(twice.data(), twice.size() / 4, -25, s.macos());
    EXPECT_TRUE(SameArgb(twice, Decode(dir + "/back.mkv", ""), 96));
}

// A QuickTime timecode track is copied packet for packet where the
// container takes one (its place among the streams kept, which a track
// the muxer made again would not keep), and otherwise made again from the
// timecode, drop-frame too, with the reel's name.
TEST(Movies, TimecodeTracksCopiedWhereTheContainerTakesThem) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-timecode");
    const std::string clip = " -f lavfi -i testsrc2=size=64x48:rate=";
    ASSERT_EQ(Shell(Ffmpeg() + clip + "25 -f lavfi -i sine=sample_rate=48000 -t 0.2 -c:v prores_ks -c:a pcm_s16le " +
                    "-timecode 01:02:03:04 -metadata:s:v reel_name=A001 " + dir + "/made.mov"),
              0);
    // The timecode track between the video and the audio.
    ASSERT_EQ(Shell(Ffmpeg() + " -i " + dir + "/made.mov -map 0:v -map 0:d -map 0:a -c copy -copy_unknown " + dir +
                    "/between.mov"),
              0);
    ASSERT_EQ(Shell(Ffmpeg() + clip + "30000/1001 -t 0.2 -c:v prores_ks -timecode '01:00:00;02' " +
                    "-metadata:s:v reel_name=B002 " + dir + "/drop.mov"),
              0);
    ASSERT_EQ(Shell(Ffmpeg() + clip + "25 -t 0.2 -c:v libx264 -timecode 10:00:00:00 " + dir + "/h264.mp4"), 0);
    const struct {
        const char *in, *out;
    } cases[] = {
        {"between.mov", "between.mov"}, {"drop.mov", "drop.mov"}, {"h264.mp4", "h264.mp4"}, {"h264.mp4", "h264.mov"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + c.out);
        const std::string in = dir + "/" + c.in, out = dir + "/out-" + c.out;
        const Result r = Tool({"render", in, out, "--module", s.module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Probe(out), Probe(in));
        EXPECT_NE(OtherPackets(in, "d").find("data_hash="), std::string::npos);
        EXPECT_EQ(OtherPackets(out, "d"), OtherPackets(in, "d"));
    }
    EXPECT_NE(Probe(dir + "/out-drop.mov").find("timecode=01:00:00;02"), std::string::npos);
    // Matroska holds no timecode track: the timecode and the reel's name
    // are the video's tags.
    ASSERT_EQ(Tool({"render", dir + "/between.mov", dir + "/out.mkv", "--module", s.module}).status, 0);
    const std::string mkv =
        Output("ffprobe -v error -show_entries stream_tags -of compact " + dir + "/out.mkv", dir + "/mkv.probe");
    EXPECT_NE(mkv.find("TIMECODE=01:02:03:04"), std::string::npos) << mkv;
    EXPECT_NE(mkv.find("REEL_NAME=A001"), std::string::npos) << mkv;
}

// An MXF file gets what its muxer writes (ProRes with its profile, DNxHR,
// at the frame rate's time base; PCM at 48 kHz; the timecode): the video
// facts of the input, the very video packets of the same render into a
// .mov, the same sound (big-endian PCM written little-endian). What it
// cannot hold is refused before any work, naming a container that holds
// it.
TEST(Movies, MxfWrittenOrRefusedBeforeAnyWork) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-mxf");
    const auto clip = [&](const std::string& size_rate, int sample_rate, const std::string& rest,
                          const std::string& name) {
        ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=" + size_rate + " -f lavfi -i sine=sample_rate=" +
                        std::to_string(sample_rate) + " " + rest + " -t 0.2 " + dir + "/" + name),
                  0);
    };
    const std::string hd = "-vf setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv ";
    clip("64x48:rate=25", 48000,
         hd + "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 01:00:00:00 -c:a pcm_s24le", "prores.mov");
    clip("256x128:rate=25", 48000, hd + "-c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p -c:a pcm_s16le", "dnxhr.mov");
    // Big-endian PCM, as QuickTime files often hold it, two tracks of it.
    clip("64x48:rate=25", 48000,
         "-f lavfi -i sine=frequency=300:sample_rate=48000 -map 0 -map 1 -map 2 -c:v prores_ks -c:a:0 pcm_s24be -c:a:1 "
         "pcm_s16be",
         "be.mov");
    clip("64x48:rate=25", 48000, "-c:v ffv1 -c:a pcm_s16le", "ffv1.mkv");
    clip("64x48:rate=25", 44100, "-c:v prores_ks -c:a pcm_s16le", "44k.mov");
    clip("64x48:rate=25", 48000, "-c:v libx264 -c:a aac", "aac.mp4");
    clip("64x48:rate=15", 48000, "-c:v prores_ks -an", "15.mov");
    ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=64x48 -frames:v 3 " + dir + "/f.%04d.png"), 0);
    const auto video = [&](const std::string& path) {
        return Output(
            "ffprobe -v error -select_streams v -count_frames -show_entries stream=codec_name,profile,"
            "pix_fmt,width,height,r_frame_rate,nb_read_frames,color_space,color_range,color_primaries,"
            "color_transfer,field_order -of compact " +
                path,
            path + ".video");
    };
    const auto sound = [&](const std::string& path) {
        // Each track's samples at 32 bits, whatever packets carry them.
        return Output(Ffmpeg() + " -i " + path + " -map 0:a -c:a pcm_s32le -f streamhash -", path + ".hash");
    };
    const struct {
        const char* in;
        std::vector<std::string> more;
        const char* says;  // the refusal, or empty where it is written
    } cases[] = {
        {"prores.mov", {}, ""},
        {"dnxhr.mov", {}, ""},
        {"f.%04d.png", {}, ""},
        {"be.mov", {}, ""},
        {"ffv1.mkv", {}, "a mxf file cannot hold ffv1 video; choose another container (.mkv) or --codec"},
        {"prores.mov", {"--codec", "ffv1"}, "a mxf file cannot hold ffv1 video"},
        {"44k.mov", {}, "stream #1 (pcm_s16le audio at 44100 Hz; it holds audio at 48000 Hz only)"},
        {"aac.mp4", {}, "stream #1 (aac audio; it holds 16- or 24-bit PCM audio only)"},
        {"15.mov", {}, "a mxf file cannot hold video at 15 fps"},
        {"f.%04d.png", {"--fps", "12"}, "a mxf file cannot hold video at 12 fps"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + (c.more.empty() ? "" : " " + c.more[0]));
        const std::string in = dir + "/" + c.in, out = dir + "/out" + std::to_string(++n) + ".mxf";
        std::vector<std::string> args = {"render", in, out, "--module", s.module};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Result r = Tool(args);
        if (*c.says != 0) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("ashgrade: frame "), std::string::npos) << "work began: " << r.err;
            EXPECT_EQ(r.err.find(" frames ("), std::string::npos) << "work began: " << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(c.in) == "f.%04d.png") {
            EXPECT_NE(video(out).find("codec_name=prores|profile=HQ|"), std::string::npos) << video(out);
            EXPECT_NE(video(out).find("|r_frame_rate=24/1|nb_read_frames=3"), std::string::npos) << video(out);
            continue;
        }
        const std::string mov = out + ".mov";
        ASSERT_EQ(Tool({"render", in, mov, "--module", s.module}).status, 0);
        // An MXF file states the frame layout a DNxHR .mov leaves unsaid.
        std::string facts = video(in);
        const std::string unsaid = "field_order=unknown", progressive = "field_order=progressive";
        if (facts.find(unsaid) != std::string::npos) facts.replace(facts.find(unsaid), unsaid.size(), progressive);
        EXPECT_EQ(video(out), facts);
        EXPECT_EQ(OtherPackets(out, "v"), OtherPackets(mov, "v"));
        EXPECT_EQ(sound(out), sound(in));
    }
    EXPECT_EQ(Output("ffprobe -v error -show_entries format_tags=timecode -of compact " + dir + "/out1.mxf",
                     dir + "/out1.tc"),
              "format|tag:timecode=01:00:00:00\n");
}

// Frames of a still format that states a rate, the rate stated as the
// format stores it (EXR as a fraction, DPX as a decimal).
void WriteRatedFrames(const std::string& pattern, const std::string& attribute, const std::vector<int>& rate) {
    for (int f = 1; f <= 2; ++f) {
        char name[512];
        std::snprintf(name, sizeof name, pattern.c_str(), f);
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(name);
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(16, 8, 3, OIIO::TypeDesc::UINT16);
        if (attribute == "FramesPerSecond") spec.attribute(attribute, OIIO::TypeRational, rate.data());
        if (attribute == "dpx:FrameRate") spec.attribute(attribute, float(double(rate[0]) / rate[1]));
        const std::vector<uint16_t> pixels = [] {
            std::vector<uint16_t> v(16 * 8 * 3);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i * 331);
            return v;
        }();
        ASSERT_TRUE(out->open(name, spec) && out->write_image(OIIO::TypeDesc::UINT16, pixels.data()) && out->close())
            << out->geterror();
    }
}

// A movie from a sequence takes --fps, else the rate its first frame's file
// states, else 24, and says which; a sequence from a movie states the
// movie's rate where its format holds one.
TEST(Movies, SequenceRateFromTheFilesOrTheDefault) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-rate");
    const struct {
        const char* name;
        const char* attribute;
        std::vector<int> stated;
        const char* fps;
        const char* rate;  // the movie's, as ffprobe gives it
        const char* says;
    } cases[] = {
        {"a.%04d.exr", "FramesPerSecond", {25, 1}, "", "25/1", "25 fps, the rate "},
        {"b.%04d.exr", "FramesPerSecond", {24000, 1001}, "", "24000/1001", "24000/1001 (23.976) fps, the rate "},
        {"c.%04d.dpx", "dpx:FrameRate", {30, 1}, "", "30/1", "30 fps, the rate "},
        {"d.%04d.dpx", "dpx:FrameRate", {30000, 1001}, "", "30000/1001", "30000/1001 (29.97) fps, the rate "},
        {"h.%04d.dpx", "dpx:FrameRate", {25, 2}, "", "25/2", "25/2 (12.5) fps, the rate "},
        {"e.%04d.png", "", {}, "", "24/1", "24 fps, the default: "},
        {"f.%04d.tif", "", {}, "", "24/1", "24 fps, the default: "},
        {"g.%04d.exr",
         "FramesPerSecond",
         {25, 1},
         "30000/1001",
         "30000/1001",
         "30000/1001 (29.97) fps, as --fps asks ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name, out = in.substr(0, in.find('%')) + "mkv";
        WriteRatedFrames(in, c.attribute, c.stated);
        std::vector<std::string> args = {"render", in, out, "--module", s.module};
        if (*c.fps != 0) args.insert(args.end(), {"--fps", c.fps});
        const Result r = Tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(out + ": " + c.says), std::string::npos) << r.err;
        const std::string probe = Probe(out);
        EXPECT_NE(probe.find(std::string("r_frame_rate=") + c.rate + "|nb_read_frames=2"), std::string::npos) << probe;
    }

    // Movie to sequence and back keeps the rate in the formats that hold one.
    ASSERT_EQ(
        Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=16x8:rate=24000/1001 -frames:v 2 -c:v ffv1 " + dir + "/film.mkv"),
        0);
    for (const char* ext : {"exr", "dpx"}) {
        SCOPED_TRACE(ext);
        const std::string frames = dir + "/film.%04d." + ext, back = dir + "/film-" + ext + ".mkv";
        ASSERT_EQ(Tool({"render", dir + "/film.mkv", frames, "--module", s.module}).status, 0);
        ASSERT_EQ(Tool({"render", frames, back, "--module", s.module}).status, 0);
        EXPECT_NE(Probe(back).find("r_frame_rate=24000/1001"), std::string::npos) << Probe(back);
    }
}

// A clip cut short, into a sequence: every frame decoded before the cut is
// written, each the look of its own input frame (frames are decoded and
// converted several ahead of the one rendered), then the run ends naming
// the first frame missing; a QuickTime clip held to its frame count, a
// Matroska one (which states none) to the length it states for its video.
TEST(Movies, ACutClipsFramesBeforeTheCutAreWrittenInOrder) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-cut");
    const struct {
        const char* ext;
        const char* make;  // ffmpeg's options after the test source
    } clips[] = {{"mov", "-frames:v 50 -c:v prores_ks -movflags +faststart"}, {"mkv", "-frames:v 25 -c:v ffv1"}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.ext);
        const std::string in = dir + "/in." + c.ext, cut = dir + "/cut." + c.ext;
        ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=96x64:rate=25 " + c.make + " " + in), 0);
        const std::string movie = ReadFile(in);
        WriteFile(cut, movie.substr(0, movie.size() * 6 / 10));
        const Result r = Tool({"render", cut, dir + "/" + c.ext + ".%04d.png", "--module", s.module});
        EXPECT_EQ(r.status, 1) << r.err;
        const size_t at = r.err.find("truncated or corrupt at frame ");
        ASSERT_NE(at, std::string::npos) << r.err;
        const int missing = std::atoi(r.err.c_str() + at + 30);
        ASSERT_GT(missing, 1) << r.err;
        EXPECT_NE(r.err.find("(" + std::to_string(missing - 1) + " decoded before it)"), std::string::npos) << r.err;
        std::vector<uint8_t> expected = Decode(in, "");
        cli_reference::Look(expected.data(), expected.size() / 4, -25, s.macos());
        const size_t frame = size_t(96) * 64 * 4;
        for (int f = 1; f < missing; ++f)
            EXPECT_TRUE(SameArgb(std::vector<uint8_t>(expected.begin() + (f - 1) * frame, expected.begin() + f * frame),
                                 ToArgb(ReadSamples(Frame(dir, c.ext, f))), 96))
                << "frame " << f;
        EXPECT_FALSE(std::filesystem::exists(Frame(dir, c.ext, missing)));
    }
}

// Whole Matroska clips are never taken for cut ones: held to the length
// the file states for the video itself, not to a longer audio's, and a
// clip of varying frame times ends where its last frame does.
TEST(Movies, WholeMatroskaClipsAreTakenWhole) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-whole");
    const struct {
        const char* name;
        const char* make;  // ffmpeg's options after the test source
        int frames;
    } cases[] = {
        {"plain.mkv", "-frames:v 25 -c:v ffv1", 25},
        {"sound.mkv", "-f lavfi -i sine=sample_rate=48000:duration=3 -vf trim=end_frame=25 -c:v ffv1 -c:a flac", 25},
        {"varying.mkv", "-frames:v 20 -vf setpts='N/25/TB+gte(N\\,10)*0.3/TB' -fps_mode passthrough -c:v ffv1", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name, out = dir + "/graded-" + c.name;
        ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i testsrc2=size=32x16:rate=25 " + c.make + " " + in), 0);
        const Result r = Tool({"render", in, out, "--module", s.module});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(Probe(out).find("nb_read_frames=" + std::to_string(c.frames)), std::string::npos) << Probe(out);
    }
}

// A clip whose rate varies (a phone's or a screen recording's: here 25 fps,
// then 50) keeps each frame's time and duration, and its sound, in the
// containers that time each frame; MXF, which holds one rate, is refused
// before any work; `info` says the rate varies.
TEST(Movies, VariableRateFramesKeepTheirTimes) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-variable");
    const struct {
        const char* name;
        const char* codecs;
        bool durations;       // whether the container states each frame's duration (MP4 states the steps only)
        const char* average;  // as the container states it, or as the frames' times give it
    } clips[] = {{"in.mov", "-c:v prores_ks -c:a pcm_s16le", true, "37.5"},
                 {"in.mp4", "-c:v libx264 -c:a aac", false, "35.71"},
                 {"in.mkv", "-c:v ffv1 -c:a flac", true, "37.5"}};
    const auto times = [&](const std::string& path, bool durations) {
        return Output("ffprobe -v error -select_streams v -show_entries frame=pts" +
                          std::string(durations ? ",pkt_duration" : "") + " -of csv " + path,
                      path + ".times");
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name, out = dir + "/out-" + c.name;
        ASSERT_EQ(Shell(Ffmpeg() +
                        " -f lavfi -i testsrc2=size=64x48:rate=50 -f lavfi -i sine=sample_rate=48000:duration=0.8 "
                        "-vf trim=end_frame=30,setpts='if(lt(N\\,10)\\,N*2\\,N+10)' -fps_mode passthrough " +
                        std::string(c.codecs) + " " + in),
                  0);
        const Result r = Tool({"render", in, out, "--module", s.module});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected = times(in, c.durations);
        size_t frames = 0;
        for (size_t at = expected.find("frame,"); at != std::string::npos; at = expected.find("frame,", at + 1))
            ++frames;
        EXPECT_EQ(frames, 30u) << expected;
        EXPECT_EQ(times(out, c.durations), expected);
        EXPECT_EQ(OtherPackets(out), OtherPackets(in));
        ASSERT_EQ(Tool({"info", in}, "", in + ".info").status, 0);
        const std::string info = ReadFile(in + ".info");
        EXPECT_NE(info.find("frame_rate variable, average " + std::string(c.average) + " fps"), std::string::npos)
            << info;
    }
    const Result r = Tool({"render", dir + "/in.mov", dir + "/out.mxf", "--module", s.module});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a mxf file cannot hold video of a variable frame rate (" + dir +
                         "/in.mov: variable, average 37.5 fps); choose a container that keeps each frame's time "
                         "(.mov, .mp4, .mkv)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("ashgrade: frame "), std::string::npos) << "work began: " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.mxf"));

    // A constant rate that Matroska's milliseconds state rounded (33, 34,
    // 33 ms) is constant: said so, and written into MXF.
    ASSERT_EQ(Shell(Ffmpeg() +
                    " -f lavfi -i testsrc2=size=64x48:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.5 "
                    "-c:v prores_ks -c:a pcm_s16le " +
                    dir + "/steady.mkv"),
              0);
    ASSERT_EQ(Tool({"info", dir + "/steady.mkv"}, "", dir + "/steady.info").status, 0);
    const std::string steady = ReadFile(dir + "/steady.info");
    EXPECT_NE(steady.find("frame_rate 30000/1001,"), std::string::npos) << steady;
    const Result mxf = Tool({"render", dir + "/steady.mkv", dir + "/steady.mxf", "--module", s.module});
    EXPECT_EQ(mxf.status, 0) << mxf.err;
}

// Refused with one line and nothing written.
TEST(Movies, RefusalsAndBadInput) {
    const Paths& s = Config();
    const std::string dir = Scratch("movie-bad");
    ASSERT_EQ(Shell(Ffmpeg() +
                    " -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 "
                    "-t 0.4 -c:v prores_ks -c:a pcm_s24le -movflags +faststart " +
                    dir + "/in.mov"),
              0);
    ASSERT_EQ(Shell(Ffmpeg() + " -f lavfi -i sine=sample_rate=48000 -t 0.2 -c:a pcm_s16le " + dir + "/sound.mov"), 0);
    ASSERT_EQ(
        Shell(Ffmpeg() +
              " -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 2 -vf scale=321:240 -c:v ffv1 -pix_fmt yuv444p " +
              dir + "/odd.mkv"),
        0);
    const std::string mov = ReadFile(dir + "/in.mov");
    WriteFile(dir + "/cut.mov", mov.substr(0, mov.size() * 6 / 10));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"render", dir + "/in.mov", dir + "/one.png"}, 2, "give a numbered sequence (graded.%04d.png)"},
        {{"render", dir + "/in.mov", dir + "/one.png"}, 2, "--frames N"},
        {{"render", dir + "/cut.mov", dir + "/o.mov"}, 1, "truncated or corrupt at frame"},
        {{"render", dir + "/sound.mov", dir + "/o.mov"}, 1, "has no video stream"},
        {{"render", dir + "/in.mov", dir + "/o.mp4"}, 2, "cannot hold the input's stream #1 (pcm_s24le audio)"},
        {{"render", dir + "/in.mov", dir + "/o.mov", "--codec", "nosuchcodec"}, 2, "no video encoder"},
        {{"render", dir + "/in.mov", dir + "/o.mov", "--crf", "18"}, 2, "has no constant-rate factor"},
        {{"render", dir + "/in.mov", dir + "/o.mov", "--encoder-options", "nosuch=1"}, 2, "no option 'nosuch'"},
        {{"render", dir + "/odd.mkv", dir + "/o.mp4", "--codec", "mpeg4"}, 1, "needs a width that is a multiple of 2"},
        {{"render", dir + "/missing.mov", dir + "/o.mov"}, 1, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--module", s.module});
        const Result r = Tool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One line of error, the last (off a terminal, the log's lines on
        // the input, on how it is read and on frames written before a fault
        // come first).
        int errors = 0;
        for (size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            if (line.rfind("ashgrade: input: ", 0) != 0 && line.rfind("ashgrade: frame ", 0) != 0 &&
                line.rfind("ashgrade: note: ", 0) != 0)
                ++errors;
        }
        EXPECT_EQ(errors, 1) << r.err;
        EXPECT_NE(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1).find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.args[2]));
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cut.mov", "in.mov", "odd.mkv", "sound.mov"}));
}

TEST(Movies, InfoNamesStreamsAndTags) {
    const std::string dir = Scratch("movie-info");
    ASSERT_EQ(Shell(Ffmpeg() +
                    " -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine -t 0.2 -c:v prores_ks "
                    "-timecode 10:00:00:00 -c:a pcm_s16le " +
                    dir + "/in.mov"),
              0);
    const Result r = Tool({"info", dir + "/in.mov", "--json"}, "", dir + "/info.json");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = ReadFile(dir + "/info.json");
    for (const char* part : {"\"codec\": \"prores\"", "\"width\": 64", "\"frame_rate\": \"25/1\"",
                             "\"timecode\": \"10:00:00:00\"", "\"kind\": \"audio\"", "\"frames\": 5"})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
}

}  // namespace
}  // namespace cli_tests
