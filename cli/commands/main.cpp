// ashgrade: the plug-in's look outside the editing host. The tool loads the
// module file as a host does and renders through its entry point only, so
// what it produces is what the shipped module produces.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/failure.h"
#include "base/log.h"
#include "base/progress.h"
#include "commands/commands.h"
#include "commands/help.h"
#include "effect/effect.h"
#include "effect_info.h"
#include "images/image_io.h"
#include "images/image_support.h"
#include "movies/movies.h"
#include "output/output.h"
#include "platform/platform.h"

using namespace ashgrade;

namespace {

// The arguments of every command, bound to the options that set them.
struct Arguments {
    // The parser's options keep references to these members, so the object must stay in place
    // until parsing is over. Several commands bind the same member (`in`, `out`,
    // `saturation_text`), which works because RunTool requires exactly one command per run.
    ModuleOptions m;
    ShotOptions shot;
    // Kept as text until RunTool converts it after parsing. A command or build that does not offer
    // the options leaves "auto" here, which is converted in the same way.
    std::string colorspace = "auto", output_colorspace = "auto";
    bool quiet = false, verbose = false, stats = false, json = false;
    std::string in, out, raw, channel = "cb";
    // Before any module is loaded: the slider as the effect's description
    // gives it (a module named with --module then checks its own range).
    std::string saturation_text = std::to_string(effect_info::kParamDefault);
    // A `hald` of 0 means .cube text, and the option's range starts at 2, so 0 can only be the
    // default. LutCommand uses `size` only in that case.
    int size = 65, hald = 0, radius = 2;
    std::string saturation_help = std::string(effect_info::kParamName) + " slider value, " +
                                  std::to_string(effect_info::kParamValidMin) + " to " +
                                  std::to_string(effect_info::kParamValidMax) + " (fractions allowed)";
};

// `threads` is false for a command that takes no thread count, or that adds --threads itself with
// another meaning as info does: CLI11 throws when one command is given the same option name twice.
void AddModuleOptions(CLI::App* cmd, Arguments& a, bool threads = true) {
    cmd->add_option("--module", a.m.module, "Plug-in module file (default: the module built beside this tool)")
        ->type_name("FILE");
    if (threads)
        cmd->add_option("--threads", a.m.threads,
                        "Worker threads of the host's iteration (0: the CPUs this process may use, its affinity "
                        "mask capped by its cgroup's CPU quota; for a movie, 1, its codecs' threads taking the "
                        "CPUs)")
            ->check(CLI::Range(0, 1024))
            ->capture_default_str();
    // Kept so that --verbose can exclude it. Giving both is a parse error, so RunTool sees at most
    // one of the two flags set.
    CLI::Option* q =
        cmd->add_flag("--quiet,-q", a.quiet, "No progress, no log and no notices; standard error carries errors only");
    cmd->add_flag("--verbose,-v", a.verbose,
                  "Also on a terminal, a line per frame above the bar; the threads chosen and why; notices off a "
                  "terminal too")
        ->excludes(q);
}

// The space has no list of accepted words, because a name may belong to a configuration that is
// not known while parsing. RunTool sorts the built-in words from the named spaces afterwards.
void AddColorSpaceOption(CLI::App* cmd, Arguments& a) {
    cmd->add_option("--input-colorspace", a.colorspace,
                    "What the input's samples encode: srgb (the samples as they are), linear (scene-linear, "
                    "converted to sRGB before the look), a colour space of the configuration by name (KodakLog, "
                    "\"Rec709 limited\", ...) or auto (the file's colour-space metadata; else linear for float "
                    "EXR, sRGB otherwise). A file whose metadata names a space the configuration cannot convert "
                    "is refused")
        ->type_name("SPACE")
        ->capture_default_str();
    // Stored in the shot's colour settings for every command that has the option: sweep and
    // chroma-smooth are handed that part alone, render the whole ShotOptions.
    cmd->add_option("--colorconfig", a.shot.colour.config,
                    "The OpenColorIO configuration that converts the input to sRGB and back (default: $OCIO's, "
                    "else the built-in linear and sRGB). The tool's own, lib/ashgrade/colour/ashgrade.ocio, knows "
                    "scene-linear, sRGB, Rec709, \"Rec709 limited\" and KodakLog (Cineon, 95/685), and the look "
                    "as the Look \"ashgrade\"")
        ->type_name("FILE");
}

// --depth, with the depths this build writes.
void AddDepthOption(CLI::App* render, const ImageSupport& images, Arguments& a) {
    // --depth is registered once, in the form that fits the build. The return at the end of this
    // branch matters, since falling through would add the name a second time and CLI11 would
    // throw.
    if (images.float_depths) {
        render
            ->add_option("--depth", a.shot.depth,
                         "The output's samples, by oiiotool's names: uint8, uint10, uint12, uint16, half or float "
                         "(default: the input's, where the output's format holds it). The look is computed at 8 "
                         "bits, as the module computes it: a deeper output holds the 8-bit result scaled exactly, "
                         "round(v x (2^n - 1) / 255), v x 257 for 16 bits, never smoothed, so that files and module "
                         "agree. (A .cube from 'ashgrade lut' in a host's 3D LUT keeps more precision, at the LUT's "
                         "interpolation error)")
            ->check(CLI::IsMember({"uint8", "uint10", "uint12", "uint16", "half", "float"}))
            ->type_name("TYPE");
        return;
    }
    // The factor 257 is exact, being 65535 / 255, so 16 bits need no rounding: 128 becomes 32896
    // and 255 becomes 65535. Ten bits have no such whole factor (1023 / 255), which is why the
    // longer help above gives the rounded formula.
    render
        ->add_option("--depth", a.shot.depth,
                     "The output's samples, by oiiotool's names: uint8, or uint16 for PNG and TIFF (default: the "
                     "input's, where the output's format holds it). The look is computed at 8 bits, as the module "
                     "computes it: a 16-bit output holds the 8-bit result scaled exactly, v x 257, never smoothed, "
                     "so that files and module agree. (A .cube from 'ashgrade lut' in a host's 3D LUT keeps more "
                     "precision, at the LUT's interpolation error)")
        ->check(CLI::IsMember({"uint8", "uint16"}))
        ->type_name("TYPE");
}

// What render writes into image files, beyond their pixels: the options
// this build's image files take.
void AddOutputOptions(CLI::App* render, const ImageSupport& images, Arguments& a) {
    // Each group below depends on its own capability of the build. An option left out is refused
    // as unknown, and its member in Arguments keeps the default.
    if (images.scene_linear) {
        AddColorSpaceOption(render, a);
        render
            ->add_option("--channels", a.shot.channels,
                         "The input's channels for red, green, blue and alpha, where they are not named R, G, B and A "
                         "(diffuse.R,diffuse.G,diffuse.B; one or two names for grey and alpha). The others go "
                         "through to an EXR output")
            ->type_name("NAMES");
        // Unlike the input's space this one takes a closed list, so a configuration's space name
        // is refused during parsing.
        render
            ->add_option("--output-colorspace", a.output_colorspace,
                         "What the output's samples encode: linear (scene-linear, converted back from the 8-bit sRGB "
                         "result), srgb (the sRGB code values) or auto (what the input was taken to encode, so that a "
                         "log scan goes back to log; for EXR from an integer input, scene-linear)")
            ->check(CLI::IsMember({"auto", "srgb", "linear"}))
            ->capture_default_str();
    }
    if (images.files) AddDepthOption(render, images, a);
    if (images.compression)
        render
            ->add_option("--compression", a.shot.compression,
                         "The output's compression by OpenImageIO's names (TIFF: none, lzw, zip, packbits; EXR: zip, "
                         "piz, dwaa, ...; a level may follow, zip:9). Default: the input's, where the output is of "
                         "its format")
            ->type_name("NAME");
    // The member's default of -1 lies outside the accepted range, so it can only mean that the
    // option was not given. The help therefore spells out the real default instead of capturing
    // the member's value, which would show -1.
    if (images.png_level)
        render
            ->add_option("--png-compression", a.shot.png_compression,
                         "zlib's level for PNG outputs, 0 to 9 (default " + std::to_string(kDefaultPngCompression) +
                             ", what earlier versions wrote): lower writes faster and makes bigger files, 0 stores "
                             "the samples uncompressed; higher packs tighter and slower. The pixels are the same")
            ->type_name("N")
            ->check(CLI::Range(0, kMostPngCompression));
}

// What render writes into movie files.
void AddMovieOptions(CLI::App* render, Arguments& a) {
    // The name is free text as far as the parser goes; no list of encoders is checked here.
    render
        ->add_option("--codec", a.shot.codec,
                     "A movie output's video encoder, by FFmpeg's name (prores_ks, dnxhd, libx264, libx265, ffv1, "
                     "...; default: the input movie's codec and profile, or ProRes 422 HQ in .mov and .mxf, H.264 "
                     "in .mp4, FFV1 otherwise; .mxf holds ProRes, DNxHD/DNxHR, H.264, MPEG-2, DV and JPEG 2000 with "
                     "16- or 24-bit PCM at 48 kHz, at the standard rates and a constant one)")
        ->type_name("NAME");
    // As with the PNG level, -1 cannot be typed, because the range starts at 0, and so it marks an
    // absent option. No default is captured into the help for the same reason.
    render->add_option("--crf", a.shot.crf, "A movie output's constant-rate factor, for encoders that have one")
        ->type_name("N")
        ->check(CLI::Range(0, 63));
    render
        ->add_option("--encoder-options", a.shot.encoder_options,
                     "A movie output's encoder options as FFmpeg names them, key=value joined by ':' "
                     "(preset=slow:tune=film)")
        ->type_name("OPTS");
    // Held as text so that a ratio such as 30000/1001 is kept exactly and not as a rounded 29.97.
    render
        ->add_option("--fps", a.shot.fps,
                     "The frame rate of a movie made from a sequence: 24, 25, 30000/1001 (default: the rate "
                     "its first frame's file states, as EXR and DPX do, else 24)")
        ->type_name("RATE");
}

// CLI11 fills positional arguments in the order they are added, so IN must be registered before
// OUT. The returned pointer belongs to `app`; RunTool later asks it whether the command was given.
CLI::App* AddRender(CLI::App& app, const ImageSupport& images, Arguments& a) {
    // An extension this build reads, so that the patterns in the help can be typed as shown.
    const std::string x = images.example;
    const bool movies = ThisBuildReadsMovies();
    const std::string movies_in = movies ? ", a movie (.mov, .mp4, .mkv, .mxf, ...)" : "";
    const std::string movies_out = movies ? ", a movie (from a movie: its codec, profile, pixel format and every "
                                            "other stream, graded at 8 bits and written back at the output's depth)"
                                          : "";
    CLI::App* render = app.add_subcommand(
        "render", images.files ? "Render an image file, a sequence or a raw stream through the effect"
                               : "Render a raw stream through the effect (this build reads no image files)");
    render
        ->add_option("IN", a.in,
                     images.files ? "Input image, a sequence (plate.%04d." + x + ", plate.####." + x +
                                        "; '#' alone is four digits and '@' one, as in oiiotool: plate.#." + x +
                                        ", plate.@@@@." + x + ")" + movies_in + ", or '-' for standard input with --raw"
                                  : std::string("Input raw stream file, or '-' for standard input"))
        ->required();
    render
        ->add_option("OUT", a.out,
                     images.files ? "Output image (format from the extension), a sequence like IN" + movies_out +
                                        ", or '-' for standard output with --raw"
                                  : "Output raw stream file, or '-' for standard output")
        ->required();
    // Taken as text and converted by ParseSaturation once parsing is done, so the parser itself
    // accepts any word here.
    render->add_option("--saturation,-s", a.saturation_text, a.saturation_help)->capture_default_str();
    render->add_option("--raw", a.raw, "IN and OUT are raw streams of 8-bit frames of this size (WIDTHxHEIGHT)")
        ->type_name("WxH");
    // Offered in every build, since raw streams need no image library. The check limits the names
    // to the four layouts described.
    render
        ->add_option("--pix-fmt", a.shot.pix_fmt,
                     "The raw streams' pixel layout, by ffmpeg's names: argb, rgba, bgra, or rgb24 (alpha 255 "
                     "on the way in, none on the way out)")
        ->check(CLI::IsMember({"argb", "rgba", "bgra", "rgb24"}))
        ->capture_default_str();
    render->add_flag(
        "--stats", a.stats,
        "End with lines on standard error: how the frames were rendered and why, frames, time in all, time in "
        "the module");
    render->add_flag("--direct", a.shot.direct,
                     "Render every frame of a stream or sequence through the module, never through the look "
                     "tabulated once for the run");
    // Sequences exist only where image files can be read. The parentheses of std::string are
    // needed: they make the conditional a string that can be joined to the literal before it.
    if (images.files) {
        render
            ->add_option("--frames", a.shot.frames,
                         "Frames of a sequence: 1001-1100, 1001-1100x2 (every second), lists 1,5,10-20 "
                         "(default: the frames found on disk)" +
                             std::string(movies ? "; of a movie, counted from 1 at its first frame" : ""))
            ->type_name("LIST");
        render->add_flag("--allow-gaps", a.shot.allow_gaps,
                         "A sequence found on disk may miss frames between its first and last (otherwise they are "
                         "reported and the status is 1; the others are rendered either way)");
    }
    render->add_flag("--skip-existing", a.shot.skip_existing,
                     "Leave outputs that are there alone (a stopped run resumes where it ended)");
    // The options that depend on the build come after those that every build has, and CLI11 lists
    // them in the help in that order.
    AddOutputOptions(render, images, a);
    if (movies) AddMovieOptions(render, a);
    AddModuleOptions(render, a);
    return render;
}

// Null where this build reads no image files.
CLI::App* AddSweep(CLI::App& app, const ImageSupport& images, Arguments& a) {
    // Without image files the command is not registered at all, so its name is refused like any
    // unknown word. The caller has to test the pointer before asking whether the command was
    // given.
    if (!images.files) return nullptr;
    CLI::App* sweep =
        app.add_subcommand("sweep", "Contact sheet: the original and Saturation -100, -50, -25, 0, +50, +100");
    sweep->add_option("IN", a.in, "Input image")->required();
    sweep->add_option("OUT", a.out, "Contact sheet image")->required();
    if (images.scene_linear) AddColorSpaceOption(sweep, a);
    AddModuleOptions(sweep, a);
    return sweep;
}

// Present in every build, because .cube text needs no image library; only the Hald form depends on
// one.
CLI::App* AddLut(CLI::App& app, const ImageSupport& images, Arguments& a) {
    CLI::App* lut = app.add_subcommand("lut", images.files ? "Bake the look into a 3D LUT (.cube) or a Hald CLUT image"
                                                           : "Bake the look into a 3D LUT (.cube)");
    lut->add_option("OUT", a.out,
                    images.files
                        ? "LUT file, its format from the name: .cube (text), or an image (.png, .tif) with --hald; "
                          "'-' for standard output (.cube text, or PNG with --hald). .3dl and others are refused"
                        : "LUT file (.cube text), or '-' for standard output. .3dl and others are refused")
        ->required();
    // Two points is the least that works, as LatticeValue divides by the number of points less
    // one. At 256 the lattice holds every 8-bit colour, 16777216 lines of text.
    lut->add_option("--size", a.size, "Points per axis of the .cube lattice")
        ->check(CLI::Range(2, 256))
        ->capture_default_str();
    // A level L stands for L x L points per axis in an image L x L x L wide. Level 16 gives 256
    // points and 4096 x 4096 pixels, where each lattice value equals its index; level 1 would
    // leave a single point and a division by zero.
    if (images.files)
        lut->add_option("--hald", a.hald,
                        "Write a Hald CLUT image of this level instead (16 is exact for every 8-bit colour)")
            ->type_name("LEVEL")
            ->check(CLI::Range(2, 16));
    lut->add_option("--saturation,-s", a.saturation_text, a.saturation_help)->capture_default_str();
    AddModuleOptions(lut, a);
    return lut;
}

// Null where this build reads no image files.
CLI::App* AddChromaSmooth(CLI::App& app, const ImageSupport& images, Arguments& a) {
    if (!images.files) return nullptr;
    CLI::App* chroma = app.add_subcommand("chroma-smooth", "Smooth one chroma channel of an image (colour utilities)");
    chroma->add_option("IN", a.in, "Input image")->required();
    chroma->add_option("OUT", a.out, "Output image")->required();
    chroma->add_option("--radius,-r", a.radius, "Box radius in pixels")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    // The check carries weight: ChromaSmoothCommand treats whatever is not "cb" as the red
    // difference, so a mistyped name has to be stopped here.
    chroma->add_option("--channel,-c", a.channel, "Chroma channel: cb (blue difference) or cr (red difference)")
        ->check(CLI::IsMember({"cb", "cr"}))
        ->capture_default_str();
    if (images.scene_linear) AddColorSpaceOption(chroma, a);
    // Added by hand because this command loads no module and so does not go through
    // AddModuleOptions; it has no --module, --threads or --verbose.
    chroma->add_flag("--quiet,-q", a.quiet, "No notices; standard error carries errors only");
    return chroma;
}

// IN is optional and decides what is described: RunTool takes a name given here as a movie and its
// absence as a request for the module.
CLI::App* AddInfo(CLI::App& app, Arguments& a) {
    CLI::App* info = app.add_subcommand("info", "Print the module's registration, version, flags and parameters");
    AddModuleOptions(info, a, false);
    info->add_flag("--json", a.json, "As one JSON object (also the threads a render would use, and why)");
    if (ThisBuildReadsMovies())
        info->add_option("IN", a.in,
                         "A movie to describe instead: its streams, codecs, size, rate, frames, timecode, tags");
    // Passing false above left this name free. The number starts no worker threads for the
    // description; InfoJsonCommand only reports what ChooseThreads makes of it.
    info->add_option("--threads", a.m.threads, "Say what a render with --threads N would use")
        ->check(CLI::Range(0, 1024));
    return info;
}

}  // namespace

// The system's entry point is in main_posix.cpp and main_windows.cpp: it
// hands the arguments over as the tool holds paths (UTF-8 on Windows).
int ashgrade::RunTool(int argc, char** argv) {
    // Installed before parsing, because parsing can already do real work: --version loads the
    // module.
    InstallInterruptHandlers();
    CLI::App app{"ashgrade: apply the Velmora Ashgrade look through the plug-in module, as a host does"};
    // With no command or with two, parse throws and the run ends as a usage error. This is also
    // what lets the commands share one Arguments.
    app.require_subcommand(1);
    // Set before any command is added, because a CLI11 subcommand copies its parent's formatter
    // when it is created; one added earlier would keep the standard help.
    app.formatter(std::make_shared<HelpFormatter>());
    // Passed as a function and not as finished text, so the module is loaded only when --version
    // is actually given.
    app.set_version_flag("--version", std::function<std::string()>(VersionText),
                         "The tool's version, and the module a run would use (its version and form)");

    // Must live until parse has returned, since the options registered below write into it.
    Arguments a;
    // The help lists only what this build does with image files.
    const ImageSupport& images = ThisBuildsImages();
    CLI::App* render = AddRender(app, images, a);
    CLI::App* sweep = AddSweep(app, images, a);
    CLI::App* lut = AddLut(app, images, a);
    CLI::App* chroma = AddChromaSmooth(app, images, a);
    CLI::App* about = app.add_subcommand("about", "Print the module's About text");
    AddModuleOptions(about, a, false);
    CLI::App* info = AddInfo(app, a);

    try {
        // Fills Arguments but runs no command. --help and --version leave by exception too, with
        // exit code 0, which is how the handler tells them from a mistake.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help and --version print to standard output, which may fail like any write.
            errno = 0;
            const int status = app.exit(e);
            // Standard output is buffered, so a full disk may show only at the flush; ferror
            // catches a write that failed before it. errno was cleared before printing so that the
            // reason comes from this output, with EIO standing in when none was recorded.
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fprintf(stderr, "ashgrade: standard output: write error: %s\n",
                             std::strerror(errno != 0 ? errno : EIO));
                // Replaces the parser's status 0, so that a script capturing the help or the
                // version learns that the text did not arrive.
                return kExitInput;
            }
            return status;
        }
        // Made from the raw arguments, because a refused command line may have left Arguments only
        // partly filled.
        const std::string hint = ArgumentHint(app, argc, argv);
        // The joined hint is a temporary, but it lives until the whole call has ended, so its
        // pointer is valid while the line is printed.
        std::fprintf(stderr, "ashgrade: %s%s (see --help)\n", Failure::OneLine(e.what()).c_str(),
                     hint.empty() ? "" : ("; " + hint).c_str());
        return kExitUsage;
    }
    // Both settings depend on the parsed flags and must be in place before a command starts.
    // Progress needs a terminal on standard error as well as the absence of --quiet, so a log file
    // gets none.
    SetInteractive(!a.quiet && IsTerminal(stderr));
    SetLogging(a.quiet ? Verbosity::kQuiet : a.verbose ? Verbosity::kVerbose : Verbosity::kNormal, IsTerminal(stderr));

    try {
        ShotOptions& shot = a.shot;
        // Converted for every command, also one without the option, where the default text is
        // used. It happens before any command runs, so a value refused here costs no loading of
        // the module.
        const double saturation = ParseSaturation(a.saturation_text);
        shot.colorspace = ParseInputColorSpace(a.colorspace);
        // The name is handed on only when it is not one of the built-in words, so for "auto" the
        // configuration is asked for no space.
        if (shot.colorspace == InputColorSpace::kNamed) shot.colour.input_space = a.colorspace;
        shot.output_colorspace = ParseOutputColorSpace(a.output_colorspace);
        // A CLI11 command converts to true once it has been parsed, hence the dereference. The
        // conditions for sweep and chroma test the pointer first, as both are null in a build
        // without image files.
        if (*render) return RenderCommand(a.m, a.in, a.out, saturation, a.raw, a.stats, shot);
        if (sweep != nullptr && *sweep) return SweepCommand(a.m, a.in, a.out, shot.colorspace, shot.colour);
        if (*lut) return LutCommand(a.m, a.out, saturation, a.size, a.hald);
        if (chroma != nullptr && *chroma)
            return ChromaSmoothCommand(a.in, a.out, a.radius, a.channel, shot.colorspace, shot.colour);
        if (*about) return AboutCommand(a.m);
        // Has to come before the plain info line, which would otherwise take the movie's name for
        // a request about the module. In a build without movies IN is not registered, so `in`
        // stays empty here.
        if (*info && !a.in.empty()) return MovieInfoCommand(a.in, a.json);
        if (*info) return a.json ? InfoJsonCommand(a.m) : InfoCommand(a.m);
    } catch (const Failure& f) {
        // Sends out what a command has already printed before the error follows, so the two keep
        // their order when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "ashgrade: %s\n", f.what());
        return f.status();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it. The
        // message is a fixed literal, so reporting it needs no string to be built while memory is
        // short.
        std::fprintf(stderr, "ashgrade: out of memory\n");
        return kExitInput;
    } catch (const std::exception& e) {
        // Text from a library may span several lines; OneLine keeps the report to a single line,
        // as for the parser's messages above.
        std::fprintf(stderr, "ashgrade: %s\n", Failure::OneLine(e.what()).c_str());
        return kExitInput;
    }
    return kExitUsage;
}
