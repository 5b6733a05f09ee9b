/*
 * Runs the tool's commands on pictures, raw streams and colour lattices, and prints what the
 * module says of itself. The commands that write a file check the output's name first, so a bad
 * name fails before the module is loaded or a picture read. Those that render then turn the
 * saturation into the slider's fixed-point value through the Effect, render whole images, and hand
 * the result to WritePicture or OutputFile. Chroma smoothing needs no module, and the text
 * commands end by flushing standard output. Failures leave as exceptions, so a returned status
 * means success.
 */
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "colour.h"
#include "effect.h"
#include "failure.h"
#include "font.h"
#include "image_io.h"
#include "limits.h"
#include "output.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "raw_stream.h"
#include "sequence.h"

namespace ashgrade {
namespace {

std::string ModulePath(const ModuleOptions& m) { return m.module.empty() ? DefaultModulePath() : m.module; }

// Renders one picture with a progress bar on a terminal.
void RenderWithProgress(Effect& effect, minihost::Image& in, minihost::Image& out, PF_Fixed value,
                        const std::string& label) {
    // The bar counts pixels; one factor is widened first so that the product cannot overflow 32
    // bits.
    ProgressBar bar(label, int64_t(in.width) * in.height);
    effect.set_progress([&bar](double f) { bar.Update(f); });
    effect.Render(in, out, value);
    // The callback captures the local bar by reference, so it is taken out before the bar goes out
    // of scope. The sweep renders again with the same effect and a new bar.
    effect.set_progress(nullptr);
}

// The lattice value of index i on an axis of n points over 0..255, rounded
// to the nearest 8-bit value (exact when 255 is a multiple of n - 1).
uint8_t LatticeValue(int i, int n) { return static_cast<uint8_t>((2 * i * 255 + (n - 1)) / (2 * (n - 1))); }

// Sixteen bytes are enough: the longest text is "0x", eight digits and the terminator, 11 in all.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Lists the set bits from the lowest up, each as its own mask: 0x5 gives "0x1 | 0x4", and 0 gives
// "none".
std::string Bits(uint32_t v) {
    std::string s;
    for (int b = 0; b < 32; ++b)
        if (v & (1u << b)) s += (s.empty() ? "" : " | ") + Hex(1u << b);
    return s.empty() ? "none" : s;
}

// The percentage is the share of time not spent in the module: 2 s in all with 1.5 s of rendering
// prints 25.0%. A total of zero prints 0.0 instead of dividing by it. Standard error is used
// because standard output may be carrying a raw stream.
void PrintStats(const Effect& effect, std::chrono::steady_clock::time_point start) {
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "ashgrade: %lld frames, %.3f s in all, %.3f s in the module's render (%.1f%% outside it)\n",
                 static_cast<long long>(effect.frames()), total, effect.render_seconds(),
                 total > 0 ? 100.0 * (total - effect.render_seconds()) / total : 0.0);
}

// Text commands end by flushing what they printed: a full disk or a closed
// pipe on standard output is a failure like any other write's.
void FinishStandardOutput() {
    // Cleared so that an older error is not reported as this one. If ferror reports an earlier
    // failed write and the flush itself sets no errno, EIO stands in below.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw Failure(kExitInput,
                      std::string("standard output: write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace

// Takes one of three routes: a sequence, handed on whole to SequenceCommand; a raw stream, when a
// frame size is given; or a single picture. The order of the checks matters, since each later one
// relies on the earlier routes having been ruled out.
int RenderCommand(const ModuleOptions& m, const std::string& in, const std::string& out, double saturation,
                  const std::string& raw, bool stats, const ShotOptions& shot) {
    const auto start = std::chrono::steady_clock::now();
    // A name with a frame placeholder is a sequence, unless a single file
    // of that very name is rendered to a plain name ("100%.png").
    std::error_code ec;
    // An OUT that names a pattern rules out the single file even when IN exists. If the lookup
    // fails, exists returns false and IN is judged by its name alone.
    const bool one_file = !FramePattern::Names(out) && std::filesystem::exists(SystemPath(in), ec);
    // With a raw frame size the names are never taken as patterns, so a stream goes past this
    // branch.
    if (raw.empty() && !one_file && (FramePattern::Names(in) || FramePattern::Names(out)))
        return SequenceCommand(m, in, out, saturation, stats, shot);
    // Only the sequence route reads the frame range, so here it is refused instead of being
    // silently ignored.
    if (!shot.frames.empty())
        throw Failure(kExitUsage, "--frames " + shot.frames + ": IN and OUT name no sequence (%04d or ####)");
    if (raw.empty() && (in == "-" || out == "-"))
        throw Failure(kExitUsage, "'-' is a raw stream: give its frame size with --raw WxH");
    // Tested before the module is loaded or the input opened, so a skipped output costs little.
    // Standard output is left out, as "-" is a stream and not a file that could be there already.
    if (shot.skip_existing && out != "-" && IsWholeOutput(out)) {
        Notice(out + ": there already, left as it is (--skip-existing)");
        return kExitOk;
    }
    CheckOutputPath(out, in);
    if (!raw.empty()) {
        // Parsed before the Effect is made, so a malformed size fails without loading the module.
        const RawSize size = ParseRawSize(raw);
        Effect effect(ModulePath(m), m.threads);
        RenderStream(effect, effect.SliderValue(saturation), in, out, size);
        if (stats) PrintStats(effect, start);
        return kExitOk;
    }
    // An output format that cannot be written is refused here, before the time spent loading,
    // reading and rendering.
    CheckImageFormat(out);
    Effect effect(ModulePath(m), m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);
    Picture picture = ReadPicture(in, shot.colorspace);
    // In place, which keeps one frame in memory instead of two: every pass
    // reads a pixel before it writes the same pixel.
    RenderWithProgress(effect, picture.argb, picture.argb, value, "render");
    WritePicture(out, picture.argb, picture.channels, &picture);
    if (stats) {
        std::fprintf(stderr, "ashgrade: input: %s\n", picture.encoding.Describe().c_str());
        PrintStats(effect, start);
    }
    return kExitOk;
}

// Renders the input at six amounts and sets them with the original and a name plate on one sheet,
// four by two. The sheet's measures depend on the label size, so labels are measured before the
// sheet is allocated. The source picture stays unchanged throughout, because each amount is
// rendered from it afresh.
int SweepCommand(const ModuleOptions& m, const std::string& in, const std::string& out, InputColorSpace colorspace) {
    CheckOutputPath(out, in);
    CheckImageFormat(out);
    Effect effect(ModulePath(m), m.threads);
    struct Tile {
        std::string label;
        double saturation;  // kOriginal for the original
    };
    const double kOriginal = -1000.0;  // outside any slider's range
    // The amounts of the sheet; the one the module gives as its default is
    // marked so.
    const double module_default = effect.slider().u.fd.dephault / 65536.0;
    std::vector<Tile> tiles = {{"Original", kOriginal}};
    for (double amount : {-100.0, -50.0, -25.0, 0.0, 50.0, 100.0}) {
        char label[64];
        // %+g puts the sign on positive amounts only, giving "Saturation +50", "Saturation 0" and
        // "Saturation -25". Comparing doubles with == is exact here: whole amounts have exact
        // 16.16 values, and dividing by 65536 loses nothing.
        std::snprintf(label, sizeof label, amount > 0 ? "Saturation %+g%s" : "Saturation %g%s", amount,
                      amount == module_default ? " (default)" : "");
        tiles.push_back({label, amount});
    }
    // Runs parallel to tiles by index. The original's 0 is only a filler that keeps the indices
    // aligned and is never rendered. Converting all amounts here comes before the picture is read.
    std::vector<PF_Fixed> values;
    for (const Tile& t : tiles) values.push_back(t.saturation == kOriginal ? 0 : effect.SliderValue(t.saturation));

    // Four tiles a row, each with its label below it; the eighth place
    // carries the effect's name. Labels are set in DejaVu Sans, as large as
    // the widest fits a tile (at most 32 pixels); without the typeface, in
    // the tool's bitmap font.
    Picture picture = ReadPicture(in, colorspace);
    const int64_t w = picture.argb.width, h = picture.argb.height;
    constexpr int kProbe = 100;  // the size labels are measured at first
    LabelExtent widest, line;
    // This one label tests for the typeface and gives the ascent and descent that all tiles share,
    // so their baselines line up.
    bool typeface = MeasureLabel(tiles[3].label, kProbe, &line);
    for (size_t i = 0; typeface && i < tiles.size(); ++i) {
        LabelExtent e;
        typeface = MeasureLabel(tiles[i].label, kProbe, &e);
        if (e.width > widest.width) widest = e;
    }
    int size = 0, scale = 1, gap = 0, text_height = 0;
    if (typeface) {
        // Scales the probe width linearly to the tile less 8 pixels. If the widest label measures
        // 800 at size 100, a 208-pixel tile gives 200 * 100 / 800 = 25, and a 408-pixel tile gives
        // 50, cut to 32. The lower bound of 8 can leave a label wider than a very narrow tile; the
        // clip in place handles that.
        size = static_cast<int>(std::clamp<int64_t>((w - 8) * kProbe / std::max(1, widest.width), 8, 32));
        typeface = MeasureLabel(tiles[3].label, size, &line);
        gap = std::max(4, size / 2);
        text_height = line.ascent + line.descent;
    }
    // Also reached when the typeface was found but a later measurement failed, so the layout
    // values are all set anew here.
    if (!typeface) {
        Notice("no DejaVu Sans typeface found (Debian's fonts-dejavu-core has it); labels in the built-in bitmap font");
        int longest = 0;
        for (const Tile& t : tiles) longest = std::max(longest, TextWidth(t.label, 1));
        // The bitmap font grows in whole steps: a 640-pixel tile and a longest label of 180 give
        // 632 / 180 = 3. A label too wide for the tile still gets scale 1.
        scale = static_cast<int>(std::clamp<int64_t>((w - 8) / longest, 1, 4));
        gap = 4 * scale;
        text_height = kGlyphCellHeight * scale;
    }
    const int label_height = text_height + 2 * gap;
    // Gaps surround the tiles as well as separate them, hence five across and three down. Tiles of
    // 100 x 50 with a gap of 4 and text 8 high have a label height of 16, which makes a sheet of
    // 420 x 144.
    const int64_t sheet_w = 4 * w + 5 * gap, sheet_h = 2 * (h + label_height) + 3 * gap;
    // Must come before the sheet is made, where both 64-bit sizes are narrowed to int32_t.
    CheckFrameSize(out, sheet_w, sheet_h);

    minihost::Image sheet(static_cast<int32_t>(sheet_w), static_cast<int32_t>(sheet_h));
    const PF_Pixel background{255, 24, 24, 24}, ink{255, 235, 235, 235};
    for (int32_t y = 0; y < sheet.height; ++y) std::fill(sheet.row(y), sheet.row(y) + sheet.width, background);
    // A second image, unlike render's in-place pass: overwriting the source would feed one
    // amount's result into the next.
    minihost::Image rendered(picture.argb.width, picture.argb.height);
    // Slots run left to right, then down. Slot 5 is column 1 of row 1; with the 100 x 50 tiles
    // above it starts at left 108, top 74. A null image leaves the background showing and sets
    // only the label.
    auto place = [&](size_t slot, const minihost::Image* image, const std::string& label) {
        const int64_t left = gap + int64_t(slot % 4) * (w + gap);
        const int64_t top = gap + int64_t(slot / 4) * (h + label_height + gap);
        if (image != nullptr) {
            for (int64_t y = 0; y < h; ++y) {
                const PF_Pixel* s = image->row(static_cast<int32_t>(y));
                PF_Pixel* d = sheet.row(static_cast<int32_t>(top + y)) + left;
                // Alpha is forced to 255, so the sheet is opaque whatever the input's alpha; it is
                // written with three channels.
                for (int64_t x = 0; x < w; ++x) d[x] = PF_Pixel{255, s[x].red, s[x].green, s[x].blue};
            }
        }
        LabelExtent e;
        if (typeface && MeasureLabel(label, size, &e)) {
            // A label wider than its tile starts at the tile's left edge, not in the neighbour to
            // its left.
            const int text_x = static_cast<int>(left + std::max<int64_t>(0, (w - e.width) / 2));
            const LabelClip clip{static_cast<int>(left), static_cast<int>(top + h), static_cast<int>(w), label_height};
            // The baseline uses the shared line's ascent, not this label's own, so labels with and
            // without tall letters sit level.
            DrawLabel(sheet, text_x, static_cast<int>(top + h + gap + line.ascent), label, size, ink, clip);
            return;
        }
        const int text_x = static_cast<int>(left + std::max<int64_t>(0, (w - TextWidth(label, scale)) / 2));
        DrawText(sheet, text_x, static_cast<int>(top + h + gap), label, scale, ink);
    };
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].saturation == kOriginal) {
            place(i, &picture.argb, tiles[i].label);
            continue;
        }
        RenderWithProgress(effect, picture.argb, rendered, values[i], tiles[i].label);
        place(i, &rendered, tiles[i].label);
    }
    // The seven tiles take slots 0 to 6, so slot 7 is free; adding an amount to the list would
    // collide with it.
    place(7, nullptr, effect.module().pipl().name);
    WritePicture(out, sheet, 3, &picture);
    return kExitOk;
}

// Renders a lattice of all colour combinations as one image and writes it either as a Hald picture
// (hald not 0) or as the text of a 3D LUT. Points per axis must be at least 2, since LatticeValue
// divides by n - 1.
int LutCommand(const ModuleOptions& m, const std::string& out, double saturation, int size, int hald) {
    CheckOutputPath(out);
    if (hald != 0) CheckImageFormat(out);
    Effect effect(ModulePath(m), m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);

    // The effect is the same function of colour at every pixel and alpha
    // does not enter it, so rendering the lattice once gives the whole LUT.
    const int n = hald != 0 ? hald * hald : size;  // points per axis
    const int64_t points = int64_t(n) * n * n;
    // A Hald level of 8 has 64 points per axis and makes a 512 x 512 picture. A text LUT of size
    // 33 uses a 1089 x 33 image merely as storage. In both cases the width divides the point count
    // exactly.
    const int32_t width = hald != 0 ? hald * hald * hald : n * n;
    const int32_t height = static_cast<int32_t>(points / width);
    minihost::Image lattice(width, height), rendered(width, height);
    for (int64_t i = 0; i < points; ++i) {
        // The index is r + n * g + n * n * b. With n = 33, index 1123 gives r 1, g 1, b 1, and
        // LatticeValue turns each into (510 + 32) / 64 = 8.
        const int r = static_cast<int>(i % n), g = static_cast<int>(i / n % n), b = static_cast<int>(i / n / n);
        lattice.at(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width)) =
            PF_Pixel{255, LatticeValue(r, n), LatticeValue(g, n), LatticeValue(b, n)};
    }
    RenderWithProgress(effect, lattice, rendered, value, "lut");

    if (hald != 0) {
        // The pixels are table entries, so an encoding that alters them would alter the LUT.
        WritePicture(out, rendered, 3, nullptr, /*lossless=*/true);
        return kExitOk;
    }
    OutputFile file(out);
    std::string text;
    // Gathers lines into writes of about 1 MiB; the last call writes whatever remains, however
    // little.
    auto flush = [&](bool last) {
        if (text.size() >= (1u << 20) || last) {
            file.Write(text.data(), text.size());
            text.clear();
        }
    };
    // The title gives the amount the effect rendered: the slider's whole part.
    const std::string amount = std::to_string(RenderedAmount(value));
    // The comment line keeps both numbers when they differ: 12.5 reads "12.5 (rendered as 12)",
    // while a whole amount stands alone.
    const std::string given = FixedText(value) == amount ? amount : FixedText(value) + " (rendered as " + amount + ")";
    text += "# " + effect.module().pipl().name + ", Saturation " + given + ", baked by ashgrade from " +
            effect.module().path() + "\n";
    text += "TITLE \"" + effect.module().pipl().name + " Saturation " + amount + "\"\n";
    text += "LUT_3D_SIZE " + std::to_string(n) + "\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
    // Red varies fastest, then green, then blue.
    char line[64];
    // Walks the points in the index order that filled the lattice, which is what puts red first in
    // the file.
    for (int64_t i = 0; i < points; ++i) {
        const PF_Pixel& p = rendered.at(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
        // Components lie between 0 and 1, so a line has 27 characters and is never cut; length can
        // be used as it stands.
        const int length =
            std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", p.red / 255.0, p.green / 255.0, p.blue / 255.0);
        text.append(line, static_cast<size_t>(length));
        flush(false);
    }
    flush(true);
    // Comes after the final flush, so an exception while writing leaves the output uncommitted.
    file.Commit();
    return kExitOk;
}

// Works in place on the ARGB bytes that ReadPicture gives, handing ChromaBlur2 the row stride as
// well as the width. The picture's own channel count is kept for writing.
int ChromaSmoothCommand(const std::string& in, const std::string& out, int radius, const std::string& channel,
                        InputColorSpace colorspace) {
    CheckOutputPath(out, in);
    CheckImageFormat(out);
    Picture picture = ReadPicture(in, colorspace);
    minihost::Image& image = picture.argb;
    // Anything other than "cb" selects the red difference, so the channel name has to be checked
    // before this call.
    const int byte = channel == "cb" ? 2 : 3;  // blue difference in byte 2, red difference in byte 3
    bool done = false;
    // Turned into a Failure that names the input, like the refusal below; in both cases nothing is
    // written.
    try {
        done = ChromaBlur2(image.bytes.data(), image.width, image.height, image.rowbytes, radius, byte);
    } catch (const std::bad_alloc&) {
        throw FileFailure(in, "not enough memory for chroma smoothing");
    }
    if (!done)
        throw FileFailure(in, "chroma smoothing refused the image (" + std::to_string(image.width) + " x " +
                                  std::to_string(image.height) + ", radius " + std::to_string(radius) + ")");
    WritePicture(out, image, picture.channels, &picture);
    return kExitOk;
}

// Setup is turned off and one thread asked for, as only the about text is wanted and nothing is
// rendered.
int AboutCommand(const ModuleOptions& m) {
    Effect effect(ModulePath(m), 1, /*setup=*/false);
    std::printf("%s\n", effect.About().c_str());
    FinishStandardOutput();
    return kExitOk;
}

// Prints from three sources in turn: the registration resource, the output data after global
// setup, and the registered parameters. Setup is left on here, unlike in AboutCommand.
int InfoCommand(const ModuleOptions& m) {
    Effect effect(ModulePath(m), 1);
    const minihost::PiplInfo& p = effect.module().pipl();
    std::printf("module:            %s\n", effect.module().path().c_str());
    std::printf("registration resource (%zu properties):\n", p.properties.size());
    for (const minihost::PiplProperty& prop : p.properties)
        std::printf("  %s %s  id %u  %u bytes\n", prop.vendor.c_str(), prop.key.c_str(), prop.id, prop.length);
    std::printf("kind:              %s\n", p.kind.c_str());
    std::printf("name:              %s\n", p.name.c_str());
    std::printf("category:          %s\n", p.category.c_str());
    std::printf("match name:        %s\n", p.match_name.c_str());
    for (const auto& [key, entry] : p.code) std::printf("entry point (%s):  %s\n", key.c_str(), entry.c_str());
    std::printf("property list:     version %u.%u\n", p.pipl_version[0], p.pipl_version[1]);
    std::printf("host interface:    version %u.%u\n", p.spec_version[0], p.spec_version[1]);
    std::printf("version word:      %s = %s\n", Hex(p.version).c_str(), minihost::DescribeVersion(p.version).c_str());
    std::printf("info flags:        %s\n", Hex(p.info_flags).c_str());
    std::printf("global out-flags:  %s (%s)\n", Hex(p.global_out_flags).c_str(), Bits(p.global_out_flags).c_str());
    std::printf("reserved flags:    %s\n", Hex(p.reserved_flags).c_str());
    const PF_OutData& od = effect.host().out_data;
    std::printf("global setup:      version %s, out-flags %s\n", Hex(od.my_version).c_str(),
                Hex(static_cast<uint32_t>(od.out_flags)).c_str());
    std::printf("parameters:        %d (the input layer and %zu registered)\n", od.num_params,
                effect.host().registered_params().size());
    // Numbering starts at 1 because the input layer, counted in num_params, is not among the
    // registered ones.
    int index = 1;
    for (const PF_ParamDef& def : effect.host().registered_params()) {
        std::printf("  %d: \"%s\"  id %d  type %d%s  flags %s\n", index++, def.name, def.uu_id, def.param_type,
                    def.param_type == PF_Param_FIX_SLIDER ? " (fixed-point slider)" : "",
                    Hex(static_cast<uint32_t>(def.flags)).c_str());
        // The slider fields sit in the member u, which is read as fd only for this parameter type.
        if (def.param_type == PF_Param_FIX_SLIDER) {
            const PF_FixedSliderDef& fd = def.u.fd;
            std::printf("     value %s, default %s, valid %s to %s, slider %s to %s, precision %d\n",
                        FixedText(fd.value).c_str(), FixedText(fd.dephault).c_str(), FixedText(fd.valid_min).c_str(),
                        FixedText(fd.valid_max).c_str(), FixedText(fd.slider_min).c_str(),
                        FixedText(fd.slider_max).c_str(), fd.precision);
        }
    }
    FinishStandardOutput();
    return kExitOk;
}

}  // namespace ashgrade
