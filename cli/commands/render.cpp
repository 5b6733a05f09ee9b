// render: one image, a numbered sequence, a raw stream or a movie
// (render_movie.cpp), each the frame pipeline (frames/pipeline.h) between
// the ends its arguments name.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "base/failure.h"
#include "base/paths.h"
#include "base/progress.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"
#include "frames/image_files.h"
#include "frames/pipeline.h"
#include "frames/raw_stream.h"
#include "frames/sequence.h"
#include "images/image_io.h"
#include "movies/movies.h"
#include "output/leftovers.h"
#include "output/output.h"

namespace ashgrade {
namespace {

// A sequence shows each notice once, naming the pattern instead of a frame.
std::function<bool(std::string&)> OncePerSequence(const FramePattern& in, const FramePattern& out) {
    // The set sits behind a shared_ptr because std::function may copy the closure; the copies then
    // share one memory of what was shown.
    auto seen = std::make_shared<std::set<std::string>>();
    return [in, out, seen](std::string& text) {
        // A notice is read as a path, the first ": " and the rest. Text without that separator, or
        // whose path is no frame of either pattern, is still shown once, compared as a whole.
        const size_t colon = text.find(": ");
        if (colon == std::string::npos) return seen->insert(text).second;
        const std::string path = text.substr(0, colon);
        const std::string rest = text.substr(colon);
        // FrameOf gives a negative number for a path outside the pattern. IN is tried first, so a
        // path that fits both is named by IN's pattern.
        const FramePattern* pattern = in.FrameOf(path) >= 0 ? &in : out.FrameOf(path) >= 0 ? &out : nullptr;
        if (pattern == nullptr) return seen->insert(text).second;
        // The key holds the pattern and not the frame number, so frames 7 and 8 with the same
        // complaint share one key and the second is dropped. The "(first at frame 7)" suffix is
        // added only after this test; inside the key it would make each frame's notice a new one.
        if (!seen->insert(pattern->text() + rest).second) return false;
        text = pattern->text() + rest + " (first at frame " + std::to_string(pattern->FrameOf(path)) + ")";
        return true;
    };
}

// zlib's level for the PNG output named `out`. The option given for an
// output of another format would change nothing, so it is refused.
int PngCompression(const ShotOptions& shot, const std::string& out) {
    // A negative level means the option was not given, so the name of the output does not matter.
    if (shot.png_compression < 0) return kDefaultPngCompression;
    // Only the last path component is searched for a dot: "shots.v2/out" has no extension, not
    // "v2/out".
    const size_t slash = out.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // Lowers ASCII letters only, so "PNG" passes and the locale has no say.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A name without an extension is let through here.
    if (!ext.empty() && ext != "png")
        throw Failure(kExitUsage, "--png-compression " + std::to_string(shot.png_compression) + ": " + out +
                                      " is not a PNG file; the option sets the zlib level of PNG outputs only");
    return shot.png_compression;
}

// One module and one host for the whole shot, a frame that cannot be read
// or written reported by name while the others go on.
int RenderSequence(const ModuleOptions& m, const std::string& in_text, const std::string& out_text, double saturation,
                   bool stats, const ShotOptions& shot, std::chrono::steady_clock::time_point start) {
    // The caller comes here when either name has a placeholder; the message names the one that
    // lacks it.
    if (!FramePattern::Names(in_text) || !FramePattern::Names(out_text))
        throw Failure(kExitUsage, (FramePattern::Names(in_text) ? out_text : in_text) +
                                      ": names one file, but the other of IN and OUT names a sequence; give both "
                                      "with a frame number placeholder (%04d or ####)");
    const FramePattern in = FramePattern::Parse(in_text);
    const FramePattern out = FramePattern::Parse(out_text);
    // Frames listed with --frames are not looked up on disk here, so a missing one shows only when
    // it is read.
    const std::vector<int32_t> frames = shot.frames.empty() ? in.FramesOnDisk() : ParseFrames(shot.frames);
    if (frames.empty()) throw Failure(kExitInput, in_text + ": no frames of this sequence found on disk");
    // A hole in a plate on disk is reported (and the run's status says
    // so), not rendered into a hole in the grade; the frames there are.
    std::string gaps;
    // Gaps count only in a sequence found on disk; a --frames list may skip numbers as it likes.
    // With frames 1, 2 and 5 on disk, 3 and 4 are the hole.
    if (shot.frames.empty() && !shot.allow_gaps) {
        const std::vector<int32_t> missing = MissingFrames(frames);
        if (!missing.empty())
            gaps = in_text + ": " + GapText(missing, frames.front(), frames.back()) +
                   "; the others are rendered (--allow-gaps for a sequence with gaps on purpose)";
    }

    // What applies to every frame is settled before any work.
    WriteOptions options = OutputOptions(shot);
    // The first frame stands for all of them, since the paths of a pattern differ only in their
    // number. The empty list was refused above, so front() is valid.
    CheckImageFormat(out.Path(frames.front()), options);
    CheckOutputPath(out.Path(frames.front()), in.Path(frames.front()));
    options.png_compression = PngCompression(shot, out_text);
    SettleColour(shot.colour);
    Effect effect(ModulePath(m), m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);

    std::vector<ImageFiles::File> files;
    files.reserve(frames.size());
    for (int32_t f : frames) files.push_back(ImageFiles::File{f, in.Path(f), out.Path(f)});
    // The output paths are copied out now because the list itself is moved into shot_files below.
    std::vector<std::string> targets;
    targets.reserve(files.size());
    for (const ImageFiles::File& file : files) targets.push_back(file.output);
    SweepLeftovers(targets);
    ImageFiles shot_files(std::move(files), shot.colorspace, shot.skip_existing);
    shot_files.set_output_options(options);
    shot_files.set_channels(shot.channels);

    SayThreads(effect, stats);
    // The filter is shared by the whole process, not held by this run, so it has to be taken off
    // again.
    SetNoticeFilter(OncePerSequence(in, out));
    // A destructor removes the filter, so it goes even when RunFrames throws; left in place it
    // would go on rewriting later notices.
    struct Restore {
        ~Restore() { SetNoticeFilter(nullptr); }
    } restore;
    // The same object is both source and sink: it holds the input and output path of each frame.
    const int status =
        RunFrames(effect, value, shot_files, shot_files, RunOptions{RunKind::kSequence, stats, start, shot.direct});
    // A gap decides the exit status, even when each frame that was there rendered well.
    if (gaps.empty()) return status;
    ReportError(gaps);
    return kExitInput;
}

}  // namespace

// Sorts the job by its names: movie first, then sequence, then one raw stream or one image. With
// --raw the names choose nothing, so a placeholder or movie extension in them is ignored. The
// order matters, as the later checks take for granted that neither a movie nor a sequence is left.
int RenderCommand(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation,
                  const std::string& raw, bool stats, const ShotOptions& shot) {
    const auto start = std::chrono::steady_clock::now();
    // A name with a frame placeholder is a sequence, unless a single file
    // of that very name is rendered to a plain name ("100%.png").
    std::error_code ec;
    // The error_code overload returns false where the path cannot be examined, instead of
    // throwing.
    const bool one_file = !FramePattern::Names(out) && std::filesystem::exists(SystemPath(in), ec);
    // A movie extension with a placeholder, such as "shot.%04d.mov", counts as a sequence.
    const auto movie = [](const std::string& name) { return IsMovieName(name) && !FramePattern::Names(name); };
    if (raw.empty() && (movie(in) || movie(out))) return RenderMovie(m, in, out, saturation, stats, shot, start);
    if (raw.empty() && !one_file && (FramePattern::Names(in) || FramePattern::Names(out)))
        return RenderSequence(m, in, out, saturation, stats, shot, start);
    if (!shot.frames.empty())
        throw Failure(kExitUsage, "--frames " + shot.frames + ": IN and OUT name no sequence (%04d or ####)");
    // "argb" counts as not asked for, so giving it outright without --raw passes too.
    if (raw.empty() && shot.pix_fmt != "argb")
        throw Failure(kExitUsage, "--pix-fmt " + shot.pix_fmt +
                                      ": describes a raw stream; give its frame size with "
                                      "--raw WxH");
    if (raw.empty() && (in == "-" || out == "-"))
        throw Failure(kExitUsage, "'-' is a raw stream: give its frame size with --raw WxH");
    // Sweeping comes before the --skip-existing return, so a skipped output has its leftovers
    // cleared as well.
    if (!IsDirectTarget(out)) SweepLeftovers({out});
    // Tested before the module is loaded, so a skipped file costs little. Standard output can
    // never be there already.
    if (shot.skip_existing && out != "-" && IsWholeOutput(out)) {
        Notice(out + ": there already, left as it is (--skip-existing)");
        return kExitOk;
    }
    CheckOutputPath(out, in);
    if (!raw.empty()) {
        if (shot.png_compression >= 0)
            throw Failure(kExitUsage, "--png-compression " + std::to_string(shot.png_compression) +
                                          ": a raw stream is not PNG; the option sets the zlib level of PNG "
                                          "outputs only");
        // With both options given, the message names --depth only.
        if (!shot.depth.empty() || !shot.compression.empty())
            throw Failure(kExitUsage, std::string(shot.depth.empty() ? "--compression " + shot.compression
                                                                     : "--depth " + shot.depth) +
                                          ": a raw stream holds 8-bit samples as they are; the option is for "
                                          "image files");
        const RawSize size = ParseRawSize(raw);
        Effect effect(ModulePath(m), m.threads);
        const PF_Fixed value = effect.SliderValue(saturation);
        const PixelFormat format = ParsePixelFormat(shot.pix_fmt);
        RawSource source(in, size, out == "-", format);
        RawSink sink(out, format);
        SayThreads(effect, stats);
        // The width is widened to 64 bits before the multiplication, so the pixel count of a large
        // frame does not overflow an int.
        return RunFrames(effect, value, source, sink,
                         RunOptions{RunKind::kStream, stats, start, shot.direct, int64_t(size.width) * size.height});
    }
    WriteOptions options = OutputOptions(shot);
    CheckImageFormat(out, options);
    options.png_compression = PngCompression(shot, out);
    SettleColour(shot.colour);
    Effect effect(ModulePath(m), m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);
    // No skip flag is passed here, unlike for a sequence: an output to be skipped has already
    // returned above.
    ImageFiles files(in, out, shot.colorspace);
    files.set_output_options(options);
    files.set_channels(shot.channels);
    SayThreads(effect, stats);
    return RunFrames(effect, value, files, files, RunOptions{RunKind::kImage, stats, start});
}

}  // namespace ashgrade
