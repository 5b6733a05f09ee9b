// The tool's commands, each taking its parsed arguments and returning the
// exit status. Failures are thrown as Failure and reported by main.
#pragma once

#include <chrono>
#include <string>

#include "images/colorspace.h"

namespace ashgrade {

// The tool itself (main.cpp), given its arguments as paths are held inside
// it. The system's entry point (main_posix.cpp, main_windows.cpp) calls it
// once: on Windows from wmain, with the UTF-16 arguments converted to UTF-8.
int RunTool(int argc, char** argv);

// What every command that loads the module shares.
struct ModuleOptions {
    std::string module;  // empty: the module built beside the tool
    int threads = 0;     // 0: one per CPU of the slot the process runs in
};

// What render takes for whole shots (render.cpp) and for what
// the input encodes.
struct ShotOptions {
    std::string frames;            // --frames; empty: the frames found on disk
    bool skip_existing = false;    // leave outputs that are there alone
    std::string channels;          // the input's colour channels by name; empty: R, G, B, A
    std::string pix_fmt = "argb";  // a raw stream's pixel layout, by ffmpeg's name
    bool allow_gaps = false;       // frames missing from a sequence on disk are meant to be
    InputColorSpace colorspace = InputColorSpace::kAuto;
    OutputColorSpace output_colorspace = OutputColorSpace::kAuto;
    ColourSettings colour;        // --colorconfig, and the space --input-colorspace names in it
    std::string depth;            // --depth, oiiotool's name ("uint16"); empty: the input's
    std::string compression;      // --compression, the format's name ("lzw"); empty: the input's
    bool direct = false;          // every frame through the module, never the look table
    int png_compression = -1;     // --png-compression, zlib's level for PNG outputs; -1: not given
    std::string codec;            // --codec, a movie output's video encoder; empty: the input's
    int crf = -1;                 // --crf; -1: the encoder's quality chosen here
    std::string encoder_options;  // --encoder-options, key=value:key=value
    std::string fps;              // --fps, a movie from a sequence; empty: its first frame's rate, else 24
};

// render where IN or OUT is a movie (render_movie.cpp).
int RenderMovie(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation, bool stats,
                const ShotOptions& shot, std::chrono::steady_clock::time_point start);

// info IN for a movie: its streams, as text or JSON.
int MovieInfoCommand(const std::string& in, bool json);

// With stats, a last line on standard error tells the frames, the time in
// all and the time spent inside the module's render command (before it, a
// line on what the input was taken to encode). IN and OUT naming frame
// patterns (%04d, ####) render a sequence.
int RenderCommand(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation,
                  const std::string& raw, bool stats, const ShotOptions& shot);
int SweepCommand(const ModuleOptions& m, const std::string& in, const std::string& out,
                 InputColorSpace colorspace = InputColorSpace::kAuto, const ColourSettings& colour = {});
int LutCommand(const ModuleOptions& m, const std::string& out, double saturation, int size, int hald);
int ChromaSmoothCommand(const std::string& in, const std::string& out, int radius, const std::string& channel,
                        InputColorSpace colorspace = InputColorSpace::kAuto, const ColourSettings& colour = {});
int AboutCommand(const ModuleOptions& m);
int InfoCommand(const ModuleOptions& m);
// info --json (info_json.cpp): the tool, the module a run would use and how
// it was chosen, its registration, its parameters and the threads.
int InfoJsonCommand(const ModuleOptions& m);
// --version: the tool's version, and the module a run would use with its
// version and form (or why it cannot be loaded).
std::string VersionText();

}  // namespace ashgrade
