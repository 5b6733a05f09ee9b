// lut: the look baked into a 3D LUT (.cube) or a Hald CLUT image, the
// format chosen by the name and nothing written under a name it does not
// stand for.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"
#include "frames/pipeline.h"
#include "images/image_io.h"
#include "output/output.h"

namespace ashgrade {
namespace {

// The lattice value of index i on an axis of n points over 0..255, rounded
// to the nearest 8-bit value (exact when 255 is a multiple of n - 1).
uint8_t LatticeValue(int i, int n) { return static_cast<uint8_t>((2 * i * 255 + (n - 1)) / (2 * (n - 1))); }

// The name's extension, lower case, without its dot; empty when there is none.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// What the name asks for: true for .cube text, false for a Hald image.
// Throws Failure (usage) for a name the command does not write.
bool WritesCube(const std::string& out, int hald) {
    const std::string ext = Extension(out);
    if (hald != 0) {
        if (ext == "cube")
            throw Failure(kExitUsage, out +
                                          ": --hald writes a Hald CLUT image; name it .png or .tif (or leave "
                                          "out --hald for .cube text)");
        CheckImageFormat(out);
        return false;
    }
    // Standard output, a device or a pipe carry .cube text whatever their name.
    if (ext == "cube" || out == "-" || IsDirectTarget(out)) return true;
    if (ext == "3dl" || ext == "spi3d" || ext == "csp" || ext == "clf")
        throw Failure(kExitUsage, out + ": ." + ext +
                                      " LUTs are not written; name it .cube, which OpenColorIO, ffmpeg's "
                                      "lut3d and the grading applications read");
    throw Failure(kExitUsage, out +
                                  ": the LUT is written as .cube text, or as a Hald CLUT image with --hald N; "
                                  "add --hald 16 for an image, or name it .cube");
}

}  // namespace

int LutCommand(const ModuleOptions& m, const std::string& out, double saturation, int size, int hald) {
    CheckOutputPath(out);
    WritesCube(out, hald);
    Effect effect(ModulePath(m), m.threads);
    const PF_Fixed value = effect.SliderValue(saturation);

    // The effect is the same function of colour at every pixel and alpha
    // does not enter it, so rendering the lattice once gives the whole LUT.
    const int n = hald != 0 ? hald * hald : size;  // points per axis
    const int64_t points = int64_t(n) * n * n;
    const int32_t width = hald != 0 ? hald * hald * hald : n * n;
    const int32_t height = static_cast<int32_t>(points / width);
    minihost::Image lattice(width, height), rendered(width, height);
    for (int64_t i = 0; i < points; ++i) {
        const int r = static_cast<int>(i % n), g = static_cast<int>(i / n % n), b = static_cast<int>(i / n / n);
        lattice.at(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width)) =
            PF_Pixel{255, LatticeValue(r, n), LatticeValue(g, n), LatticeValue(b, n)};
    }
    RenderOne(effect, lattice, rendered, value, "lut");

    if (hald != 0) {
        // A Hald image holds code values whatever its format (an EXR one too).
        WriteOptions options;
        options.lossless = true;
        options.colorspace = OutputColorSpace::kSrgb;
        WritePicture(out, rendered, 3, nullptr, options);
        return kExitOk;
    }
    OutputFile file(out);
    std::string text;
    constexpr size_t kFlushBytes = size_t(1) << 20;  // of text gathered before it is written
    auto flush = [&](bool last) {
        if (text.size() >= kFlushBytes || last) {
            file.Write(text.data(), text.size());
            text.clear();
        }
    };
    // The title gives the amount the effect rendered: the slider's whole
    // part. The comments say what the table expects; no machine's path
    // goes into it.
    const std::string amount = std::to_string(RenderedAmount(value));
    const std::string given = FixedText(value) == amount ? amount : FixedText(value) + " (rendered as " + amount + ")";
    text += "# " + effect.module().pipl().name + ", Saturation " + given + "\n";
    text += "# module version " + minihost::DescribeVersion(effect.module().pipl().version) +
            ", baked by ashgrade " VELMORA_VERSION "\n";
    text += "# input and output: display-referred sRGB code values, 0 to 1 (not scene-linear)\n";
    text += "TITLE \"" + effect.module().pipl().name + " Saturation " + amount + "\"\n";
    text += "LUT_3D_SIZE " + std::to_string(n) + "\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
    // Red varies fastest, then green, then blue.
    char line[64];
    for (int64_t i = 0; i < points; ++i) {
        const PF_Pixel& p = rendered.at(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
        const int length =
            std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", p.red / 255.0, p.green / 255.0, p.blue / 255.0);
        text.append(line, static_cast<size_t>(length));
        flush(false);
    }
    flush(true);
    file.Commit();
    return kExitOk;
}

}  // namespace ashgrade
