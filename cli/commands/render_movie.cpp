// render with a movie at either end: movie to movie, movie to a numbered
// sequence (or, with --frames N, one still), a sequence to a movie; each
// the frame pipeline (frames/pipeline.h) between the movie ends
// (frames/movie_files.h) and the image files'.
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "base/failure.h"
#include "base/log.h"
#include "base/progress.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"
#include "frames/image_files.h"
#include "frames/movie_files.h"
#include "frames/pipeline.h"
#include "frames/sequence.h"
#include "images/image_io.h"
#include "movies/movies.h"
#include "output/output.h"

namespace ashgrade {
namespace {

// "24", "25", "30000/1001" or "29.97" as a fraction; throws Failure (usage).
MovieWriteOptions MovieOptions(const ShotOptions& shot) {
    MovieWriteOptions o;
    o.codec = shot.codec;
    o.crf = shot.crf;
    o.encoder_options = shot.encoder_options;
    if (shot.fps.empty()) return o;
    const std::string& t = shot.fps;
    char* end = nullptr;
    long num = 0, den = 1;
    const size_t slash = t.find('/');
    if (slash != std::string::npos) {
        num = std::strtol(t.c_str(), &end, 10);
        const bool whole = end == t.c_str() + slash;
        den = std::strtol(t.c_str() + slash + 1, &end, 10);
        if (!whole || *end != '\0') num = 0;
    } else {
        const double v = std::strtod(t.c_str(), &end);
        if (*end == '\0' && v > 0 && v <= 1000) {
            den = 1000;
            num = static_cast<long>(v * 1000 + 0.5);
        }
    }
    if (num <= 0 || den <= 0 || num / den > 1000)
        throw Failure(kExitUsage, "--fps " + t + ": not a frame rate (24, 25, 30000/1001)");
    o.rate_num = static_cast<int>(num);
    o.rate_den = static_cast<int>(den);
    return o;
}

// "25", or "24000/1001 (23.976)".
std::string RateText(int num, int den) {
    const int g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (den == 1) return std::to_string(num);
    char decimal[32];
    std::snprintf(decimal, sizeof decimal, "%.3f", static_cast<double>(num) / den);
    std::string d = decimal;
    while (d.back() == '0') d.pop_back();
    if (d.back() == '.') d.pop_back();
    return std::to_string(num) + "/" + std::to_string(den) + " (" + d + ")";
}

// The rate of a movie made from a sequence: --fps, else the one its first
// frame's file states (EXR and DPX hold one), else 24; said either way,
// since it sets how long the movie runs.
void SettleRate(const std::string& out, const std::string& first_file, const Picture& first, const ShotOptions& shot,
                MovieWriteOptions* o) {
    const bool stated = first.rate_num > 0;
    std::string why;
    if (!shot.fps.empty()) {
        why = "as --fps asks" +
              (stated ? " (" + first_file + " states " + RateText(first.rate_num, first.rate_den) + ")" : "");
    } else if (stated) {
        o->rate_num = first.rate_num;
        o->rate_den = first.rate_den;
        why = "the rate " + first_file + " states (--fps sets another)";
    } else {
        why = "the default: " + first_file + " states no rate (--fps sets another)";
    }
    ResultNotice(out + ": " + RateText(o->rate_num, o->rate_den) + " fps, " + why);
}

// A movie's look on one thread unless --threads asks for more: the codecs'
// threads hold every CPU, and a look spread over a pool waited at every
// pass for its turn at all of them (17 to 29 ms a 1080p frame, more than
// the encoder's pace), where on one thread it takes about 4.5 ms.
ThreadChoice MovieThreads(int requested) {
    if (requested > 0) return ChooseThreads(requested);
    return ThreadChoice{1, "a movie: its codecs' threads take the CPUs"};
}

int Run(const ModuleOptions& m, double saturation, bool stats, const ShotOptions& shot, FrameSource& source,
        FrameSink& sink, int64_t frame_pixels, std::chrono::steady_clock::time_point start) {
    Effect effect(ModulePath(m), MovieThreads(m.threads));
    const PF_Fixed value = effect.SliderValue(saturation);
    SayThreads(effect, stats);
    return RunFrames(effect, value, source, sink, RunOptions{RunKind::kMovie, stats, start, shot.direct, frame_pixels});
}

// A movie's frames into stills: a numbered sequence, or one file for the
// one frame --frames names.
int MovieToStills(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation, bool stats,
                  const ShotOptions& shot, std::chrono::steady_clock::time_point start) {
    const bool sequence = FramePattern::Names(out);
    const std::vector<int32_t> frames = shot.frames.empty() ? std::vector<int32_t>() : ParseFrames(shot.frames);
    if (!sequence && frames.size() != 1)
        throw Failure(kExitUsage, in + " is a movie and " + out +
                                      " names one still: give a numbered sequence (graded.%04d.png) for its "
                                      "frames, or --frames N for frame N alone (counted from 1)");
    if (!frames.empty() && frames.front() < 1)
        throw Failure(kExitUsage, "--frames " + shot.frames + ": a movie's frames are counted from 1");
    StillsSink::Names names;
    if (sequence) {
        const FramePattern pattern = FramePattern::Parse(out);
        names = [pattern](int32_t n) { return pattern.Path(n); };
    } else {
        names = [out](int32_t) { return out; };
    }
    WriteOptions options = OutputOptions(shot);
    if (shot.png_compression >= 0) options.png_compression = shot.png_compression;
    CheckImageFormat(names(1), options);
    CheckOutputPath(names(1), in);
    SettleColour(shot.colour);
    MovieSource source(in, frames);
    if (!frames.empty() && LogsFrames())
        LogLine("frames of " + in + " counted from 1 at its first frame: " + shot.frames);
    StillsSink sink(names, options);
    return Run(m, saturation, stats, shot, source, sink, int64_t(source.format().width) * source.format().height,
               start);
}

// A numbered sequence's frames (found on disk, or --frames) into a movie.
int StillsToMovie(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation, bool stats,
                  const ShotOptions& shot, std::chrono::steady_clock::time_point start) {
    if (!FramePattern::Names(in))
        throw Failure(kExitUsage, in + " names one still and " + out +
                                      " a movie: give a numbered sequence (plate.%04d.png) for the movie's frames");
    const FramePattern pattern = FramePattern::Parse(in);
    const std::vector<int32_t> frames = shot.frames.empty() ? pattern.FramesOnDisk() : ParseFrames(shot.frames);
    if (frames.empty()) throw Failure(kExitInput, in + ": no frames of this sequence found on disk");
    MovieWriteOptions options = MovieOptions(shot);
    CheckOutputPath(out, pattern.Path(frames.front()));
    SettleColour(shot.colour);
    // The first frame tells the movie's size, whether it keeps alpha and,
    // where its format holds one, its rate.
    const Picture first = ReadPicture(pattern.Path(frames.front()), shot.colorspace, shot.channels);
    SettleRate(out, pattern.Path(frames.front()), first, shot, &options);
    const bool alpha = first.channels == 2 || first.channels == 4;
    std::vector<ImageFiles::File> files;
    for (int32_t f : frames) files.push_back(ImageFiles::File{f, pattern.Path(f), out});
    ImageFiles source(std::move(files), shot.colorspace, false);
    source.set_channels(shot.channels);
    MovieSink sink(out, CreateMovie(out, nullptr, first.argb.width, first.argb.height, alpha, options));
    return Run(m, saturation, stats, shot, source, sink, int64_t(first.argb.width) * first.argb.height, start);
}

}  // namespace

int RenderMovie(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation, bool stats,
                const ShotOptions& shot, std::chrono::steady_clock::time_point start) {
    const bool in_movie = IsMovieName(in) && !FramePattern::Names(in);
    const bool out_movie = IsMovieName(out) && !FramePattern::Names(out);
    if (shot.png_compression >= 0 && out_movie)
        throw Failure(kExitUsage, "--png-compression: " + out +
                                      " is a movie; the option sets the zlib level of "
                                      "PNG outputs only");
    if (out_movie && (!shot.depth.empty() || !shot.compression.empty()))
        throw Failure(kExitUsage,
                      std::string(shot.depth.empty() ? "--compression " + shot.compression : "--depth " + shot.depth) +
                          ": " + out +
                          " is a movie, written at its codec's depth (--codec and "
                          "--encoder-options choose it)");
    if (!out_movie && (!shot.codec.empty() || shot.crf >= 0 || !shot.encoder_options.empty()))
        throw Failure(kExitUsage, out +
                                      " is no movie; --codec, --crf and --encoder-options choose a movie "
                                      "output's encoding");
    if (!in_movie) return StillsToMovie(m, in, out, saturation, stats, shot, start);
    if (!shot.fps.empty())
        throw Failure(kExitUsage, "--fps " + shot.fps + ": " + in + " is a movie, whose own rate is kept");
    if (!out_movie) return MovieToStills(m, in, out, saturation, stats, shot, start);
    if (!shot.frames.empty())
        throw Failure(kExitUsage, "--frames " + shot.frames +
                                      ": a movie output takes the whole movie (with "
                                      "its sound); to grade some frames, give OUT as a "
                                      "numbered sequence");
    if (shot.skip_existing && IsWholeOutput(out)) {
        Notice(out + ": there already, left as it is (--skip-existing)");
        return kExitOk;
    }
    CheckOutputPath(out, in);
    MovieSource source(in);
    const MovieFormat& f = source.format();
    MovieSink sink(out, CreateMovie(out, &source.reader(), f.width, f.height, f.alpha, MovieOptions(shot)));
    if (LogsFrames()) LogLine("input: " + in + ": " + f.description);
    return Run(m, saturation, stats, shot, source, sink, int64_t(f.width) * f.height, start);
}

int MovieInfoCommand(const std::string& in, bool json) {
    const std::string text = DescribeMovie(in, json);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0) throw Failure(kExitInput, "standard output: write error");
    return kExitOk;
}

}  // namespace ashgrade
