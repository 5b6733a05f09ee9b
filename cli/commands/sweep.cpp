// sweep: a contact sheet of the original and the look at six amounts.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/failure.h"
#include "base/limits.h"
#include "base/progress.h"
#include "commands/commands.h"
#include "commands/support.h"
#include "effect/effect.h"
#include "frames/pipeline.h"
#include "images/font.h"
#include "images/image_io.h"
#include "output/output.h"

namespace ashgrade {

int SweepCommand(const ModuleOptions& m, const std::string& in, const std::string& out, InputColorSpace colorspace,
                 const ColourSettings& colour) {
    CheckOutputPath(out, in);
    CheckImageFormat(out);
    SettleColour(colour);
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
        std::snprintf(label, sizeof label, amount > 0 ? "Saturation %+g%s" : "Saturation %g%s", amount,
                      amount == module_default ? " (default)" : "");
        tiles.push_back({label, amount});
    }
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
    bool typeface = MeasureLabel(tiles[3].label, kProbe, &line);
    for (size_t i = 0; typeface && i < tiles.size(); ++i) {
        LabelExtent e;
        typeface = MeasureLabel(tiles[i].label, kProbe, &e);
        if (e.width > widest.width) widest = e;
    }
    int size = 0, scale = 1, gap = 0, text_height = 0;
    if (typeface) {
        size = static_cast<int>(std::clamp<int64_t>((w - 8) * kProbe / std::max(1, widest.width), 8, 32));
        typeface = MeasureLabel(tiles[3].label, size, &line);
        gap = std::max(4, size / 2);
        text_height = line.ascent + line.descent;
    }
    if (!typeface) {
        Notice("no DejaVu Sans typeface found (Debian's fonts-dejavu-core has it); labels in the built-in bitmap font");
        int longest = 0;
        for (const Tile& t : tiles) longest = std::max(longest, TextWidth(t.label, 1));
        scale = static_cast<int>(std::clamp<int64_t>((w - 8) / longest, 1, 4));
        gap = 4 * scale;
        text_height = kGlyphCellHeight * scale;
    }
    const int label_height = text_height + 2 * gap;
    const int64_t sheet_w = 4 * w + 5 * gap, sheet_h = 2 * (h + label_height) + 3 * gap;
    CheckFrameSize(out, sheet_w, sheet_h);

    minihost::Image sheet(static_cast<int32_t>(sheet_w), static_cast<int32_t>(sheet_h));
    const PF_Pixel background{255, 24, 24, 24}, ink{255, 235, 235, 235};
    for (int32_t y = 0; y < sheet.height; ++y) std::fill(sheet.row(y), sheet.row(y) + sheet.width, background);
    minihost::Image rendered(picture.argb.width, picture.argb.height);
    auto place = [&](size_t slot, const minihost::Image* image, const std::string& label) {
        const int64_t left = gap + int64_t(slot % 4) * (w + gap);
        const int64_t top = gap + int64_t(slot / 4) * (h + label_height + gap);
        if (image != nullptr) {
            for (int64_t y = 0; y < h; ++y) {
                const PF_Pixel* s = image->row(static_cast<int32_t>(y));
                PF_Pixel* d = sheet.row(static_cast<int32_t>(top + y)) + left;
                for (int64_t x = 0; x < w; ++x) d[x] = PF_Pixel{255, s[x].red, s[x].green, s[x].blue};
            }
        }
        LabelExtent e;
        if (typeface && MeasureLabel(label, size, &e)) {
            const int text_x = static_cast<int>(left + std::max<int64_t>(0, (w - e.width) / 2));
            const LabelClip clip{static_cast<int>(left), static_cast<int>(top + h), static_cast<int>(w), label_height};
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
        RenderOne(effect, picture.argb, rendered, values[i], tiles[i].label);
        place(i, &rendered, tiles[i].label);
    }
    place(7, nullptr, effect.module().pipl().name);
    WritePicture(out, sheet, 3, &picture);
    return kExitOk;
}

}  // namespace ashgrade
