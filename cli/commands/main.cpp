// ashgrade: the plug-in's look outside the editing host. The tool loads the
// module file as a host does and renders through its entry point only, so
// what it produces is what the shipped module produces.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "commands/commands.h"
#include "commands/help.h"
#include "effect/effect.h"
#include "effect_info.h"
#include "base/failure.h"
#include "base/log.h"
#include "images/image_io.h"
#include "output/output.h"
#include "platform/platform.h"
#include "base/progress.h"

using namespace ashgrade;

namespace {

void AddModuleOptions(CLI::App* cmd, ModuleOptions* m, bool* quiet, bool* verbose, bool threads = true) {
    cmd->add_option("--module", m->module, "Plug-in module file (default: the module built beside this tool)")
        ->type_name("FILE");
    if (threads)
        cmd->add_option("--threads", m->threads,
                        "Worker threads of the host's iteration (0: the CPUs this process may use, its affinity "
                        "mask capped by its cgroup's CPU quota)")
            ->check(CLI::Range(0, 1024))
            ->capture_default_str();
    CLI::Option* q =
        cmd->add_flag("--quiet,-q", *quiet, "No progress, no log and no notices; standard error carries errors only");
    cmd->add_flag("--verbose,-v", *verbose,
                  "Also on a terminal, a line per frame above the bar; the threads chosen and why; notices off a "
                  "terminal too")
        ->excludes(q);
}

void AddColorSpaceOption(CLI::App* cmd, std::string* colorspace, std::string* config) {
    cmd->add_option("--input-colorspace", *colorspace,
                    "What the input's samples encode: srgb (the samples as they are), linear (scene-linear, "
                    "converted to sRGB before the look), a colour space of the configuration by name (KodakLog, "
                    "\"Rec709 limited\", ...) or auto (the file's colour-space metadata; else linear for float "
                    "EXR, sRGB otherwise). A file whose metadata names a space the configuration cannot convert "
                    "is refused")
        ->type_name("SPACE")
        ->capture_default_str();
    cmd->add_option("--colorconfig", *config,
                    "The OpenColorIO configuration that converts the input to sRGB and back (default: $OCIO's, "
                    "else the built-in linear and sRGB). The tool's own, lib/ashgrade/colour/ashgrade.ocio, knows "
                    "scene-linear, sRGB, Rec709, \"Rec709 limited\" and KodakLog (Cineon, 95/685), and the look "
                    "as the Look \"ashgrade\"")
        ->type_name("FILE");
}

}  // namespace

// The system's entry point is in main_posix.cpp and main_windows.cpp: it
// hands the arguments over as the tool holds paths (UTF-8 on Windows).
int ashgrade::RunTool(int argc, char** argv) {
    InstallInterruptHandlers();
    CLI::App app{"ashgrade: apply the Velmora Ashgrade look through the plug-in module, as a host does"};
    app.require_subcommand(1);
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::function<std::string()>(VersionText),
                         "The tool's version, and the module a run would use (its version and form)");

    ModuleOptions m;
    ShotOptions shot;
    std::string colorspace = "auto", output_colorspace = "auto";
    bool quiet = false, verbose = false, stats = false;
    std::string in, out, raw, channel = "cb";
    // Before any module is loaded: the slider as the effect's description
    // gives it (a module named with --module then checks its own range).
    std::string saturation_text = std::to_string(effect_info::kParamDefault);
    int size = 65, hald = 0, radius = 2;
    const std::string saturation_help = std::string(effect_info::kParamName) + " slider value, " +
                                        std::to_string(effect_info::kParamValidMin) + " to " +
                                        std::to_string(effect_info::kParamValidMax) + " (fractions allowed)";

    CLI::App* render =
        app.add_subcommand("render", "Render an image file, a sequence or a raw stream through the effect");
    render
        ->add_option("IN", in,
                     "Input image, a sequence (plate.%04d.exr, plate.####.exr; '#' alone is four digits and '@' "
                     "one, as in oiiotool: plate.#.exr, plate.@@@@.exr), a movie (.mov, .mp4, .mkv, .mxf, ...), "
                     "or '-' for standard input with --raw")
        ->required();
    render
        ->add_option("OUT", out,
                     "Output image (format from the extension), a sequence like IN, a movie (from a movie: its "
                     "codec, profile, pixel format and every other stream, graded at 8 bits and written back at "
                     "the output's depth), or '-' for standard output with --raw")
        ->required();
    render->add_option("--saturation,-s", saturation_text, saturation_help)->capture_default_str();
    render->add_option("--raw", raw, "IN and OUT are raw streams of 8-bit frames of this size (WIDTHxHEIGHT)")
        ->type_name("WxH");
    render
        ->add_option("--pix-fmt", shot.pix_fmt,
                     "The raw streams' pixel layout, by ffmpeg's names: argb, rgba, bgra, or rgb24 (alpha 255 "
                     "on the way in, none on the way out)")
        ->check(CLI::IsMember({"argb", "rgba", "bgra", "rgb24"}))
        ->capture_default_str();
    render->add_flag(
        "--stats", stats,
        "End with lines on standard error: how the frames were rendered and why, frames, time in all, time in "
        "the module");
    render->add_flag("--direct", shot.direct,
                     "Render every frame of a stream or sequence through the module, never through the look "
                     "tabulated once for the run");
    render
        ->add_option("--frames", shot.frames,
                     "Frames of a sequence: 1001-1100, 1001-1100x2 (every second), lists 1,5,10-20 "
                     "(default: the frames found on disk); of a movie, counted from 1 at its first frame")
        ->type_name("LIST");
    render->add_flag("--allow-gaps", shot.allow_gaps,
                     "A sequence found on disk may miss frames between its first and last (otherwise they are "
                     "reported and the status is 1; the others are rendered either way)");
    render->add_flag("--skip-existing", shot.skip_existing,
                     "Leave outputs that are there alone (a stopped run resumes where it ended)");
    AddColorSpaceOption(render, &colorspace, &shot.colour.config);
    render
        ->add_option("--channels", shot.channels,
                     "The input's channels for red, green, blue and alpha, where they are not named R, G, B and A "
                     "(diffuse.R,diffuse.G,diffuse.B; one or two names for grey and alpha). The others go "
                     "through to an EXR output")
        ->type_name("NAMES");
    render
        ->add_option("--output-colorspace", output_colorspace,
                     "What the output's samples encode: linear (scene-linear, converted back from the 8-bit sRGB "
                     "result), srgb (the sRGB code values) or auto (what the input was taken to encode, so that a "
                     "log scan goes back to log; for EXR from an integer input, scene-linear)")
        ->check(CLI::IsMember({"auto", "srgb", "linear"}))
        ->capture_default_str();
    render
        ->add_option("--depth", shot.depth,
                     "The output's samples, by oiiotool's names: uint8, uint10, uint12, uint16, half or float "
                     "(default: the input's, where the output's format holds it). The look is computed at 8 bits, "
                     "as the module computes it: a deeper output holds the 8-bit result scaled exactly, "
                     "round(v x (2^n - 1) / 255), v x 257 for 16 bits, never smoothed, so that files and module "
                     "agree. (A .cube from 'ashgrade lut' in a host's 3D LUT keeps more precision, at the LUT's "
                     "interpolation error)")
        ->check(CLI::IsMember({"uint8", "uint10", "uint12", "uint16", "half", "float"}))
        ->type_name("TYPE");
    render
        ->add_option("--compression", shot.compression,
                     "The output's compression by OpenImageIO's names (TIFF: none, lzw, zip, packbits; EXR: zip, "
                     "piz, dwaa, ...; a level may follow, zip:9). Default: the input's, where the output is of its "
                     "format")
        ->type_name("NAME");
    render
        ->add_option("--png-compression", shot.png_compression,
                     "zlib's level for PNG outputs, 0 to 9 (default " + std::to_string(kDefaultPngCompression) +
                         ", what earlier versions wrote): lower writes faster and makes bigger files, 0 stores "
                         "the samples uncompressed; higher packs tighter and slower. The pixels are the same")
        ->type_name("N")
        ->check(CLI::Range(0, kMostPngCompression));
    render
        ->add_option("--codec", shot.codec,
                     "A movie output's video encoder, by FFmpeg's name (prores_ks, dnxhd, libx264, libx265, ffv1, "
                     "...; default: the input movie's codec and profile, or ProRes 422 HQ in .mov and .mxf, H.264 "
                     "in .mp4, FFV1 otherwise)")
        ->type_name("NAME");
    render->add_option("--crf", shot.crf, "A movie output's constant-rate factor, for encoders that have one")
        ->type_name("N")
        ->check(CLI::Range(0, 63));
    render
        ->add_option("--encoder-options", shot.encoder_options,
                     "A movie output's encoder options as FFmpeg names them, key=value joined by ':' "
                     "(preset=slow:tune=film)")
        ->type_name("OPTS");
    render
        ->add_option("--fps", shot.fps,
                     "The frame rate of a movie made from a sequence: 24, 25, 30000/1001 (default 24)")
        ->type_name("RATE");
    AddModuleOptions(render, &m, &quiet, &verbose);

    CLI::App* sweep =
        app.add_subcommand("sweep", "Contact sheet: the original and Saturation -100, -50, -25, 0, +50, +100");
    sweep->add_option("IN", in, "Input image")->required();
    sweep->add_option("OUT", out, "Contact sheet image")->required();
    AddColorSpaceOption(sweep, &colorspace, &shot.colour.config);
    AddModuleOptions(sweep, &m, &quiet, &verbose);

    CLI::App* lut = app.add_subcommand("lut", "Bake the look into a 3D LUT (.cube) or a Hald CLUT image");
    lut->add_option("OUT", out,
                    "LUT file, its format from the name: .cube (text), or an image (.png, .tif) with --hald; '-' "
                    "for standard output (.cube text, or PNG with --hald). .3dl and others are refused")
        ->required();
    lut->add_option("--size", size, "Points per axis of the .cube lattice")
        ->check(CLI::Range(2, 256))
        ->capture_default_str();
    lut->add_option("--hald", hald,
                    "Write a Hald CLUT image of this level instead (16 is exact for every 8-bit colour)")
        ->type_name("LEVEL")
        ->check(CLI::Range(2, 16));
    lut->add_option("--saturation,-s", saturation_text, saturation_help)->capture_default_str();
    AddModuleOptions(lut, &m, &quiet, &verbose);

    CLI::App* chroma = app.add_subcommand("chroma-smooth", "Smooth one chroma channel of an image (colour utilities)");
    chroma->add_option("IN", in, "Input image")->required();
    chroma->add_option("OUT", out, "Output image")->required();
    chroma->add_option("--radius,-r", radius, "Box radius in pixels")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    chroma->add_option("--channel,-c", channel, "Chroma channel: cb (blue difference) or cr (red difference)")
        ->check(CLI::IsMember({"cb", "cr"}))
        ->capture_default_str();
    AddColorSpaceOption(chroma, &colorspace, &shot.colour.config);
    chroma->add_flag("--quiet,-q", quiet, "No notices; standard error carries errors only");

    CLI::App* about = app.add_subcommand("about", "Print the module's About text");
    AddModuleOptions(about, &m, &quiet, &verbose, false);
    CLI::App* info = app.add_subcommand("info", "Print the module's registration, version, flags and parameters");
    AddModuleOptions(info, &m, &quiet, &verbose, false);
    bool json = false;
    info->add_flag("--json", json, "As one JSON object (also the threads a render would use, and why)");
    info->add_option("IN", in, "A movie to describe instead: its streams, codecs, size, rate, frames, timecode, tags");
    info->add_option("--threads", m.threads, "Say what a render with --threads N would use")
        ->check(CLI::Range(0, 1024));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help and --version print to standard output, which may fail like any write.
            errno = 0;
            const int status = app.exit(e);
            if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
                std::fprintf(stderr, "ashgrade: standard output: write error: %s\n",
                             std::strerror(errno != 0 ? errno : EIO));
                return kExitInput;
            }
            return status;
        }
        const std::string hint = ArgumentHint(app, argc, argv);
        std::fprintf(stderr, "ashgrade: %s%s (see --help)\n", Failure::OneLine(e.what()).c_str(),
                     hint.empty() ? "" : ("; " + hint).c_str());
        return kExitUsage;
    }
    SetInteractive(!quiet && IsTerminal(stderr));
    SetLogging(quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal, IsTerminal(stderr));

    try {
        const double saturation = ParseSaturation(saturation_text);
        shot.colorspace = ParseInputColorSpace(colorspace);
        if (shot.colorspace == InputColorSpace::kNamed) shot.colour.input_space = colorspace;
        shot.output_colorspace = ParseOutputColorSpace(output_colorspace);
        if (*render) return RenderCommand(m, in, out, saturation, raw, stats, shot);
        if (*sweep) return SweepCommand(m, in, out, shot.colorspace, shot.colour);
        if (*lut) return LutCommand(m, out, saturation, size, hald);
        if (*chroma) return ChromaSmoothCommand(in, out, radius, channel, shot.colorspace, shot.colour);
        if (*about) return AboutCommand(m);
        if (*info && !in.empty()) return MovieInfoCommand(in, json);
        if (*info) return json ? InfoJsonCommand(m) : InfoCommand(m);
    } catch (const Failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "ashgrade: %s\n", f.what());
        return f.status();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ashgrade: out of memory\n");
        return kExitInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ashgrade: %s\n", Failure::OneLine(e.what()).c_str());
        return kExitInput;
    }
    return kExitUsage;
}
