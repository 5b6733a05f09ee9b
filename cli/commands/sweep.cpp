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
#include "images/image_support.h"
#include "output/output.h"

namespace ashgrade {

namespace {

const double kOriginal = -1000.0;  // outside any slider's range

struct Tile {
    std::string label;
    double saturation;  // kOriginal for the original
};

// The original and the sheet's amounts; the one the module gives as its
// default is marked so.
std::vector<Tile> SweepTiles(const Effect& effect) {
    const double module_default = effect.slider().u.fd.dephault / 65536.0;
    std::vector<Tile> tiles = {{"Original", kOriginal}};
    for (double amount : {-100.0, -50.0, -25.0, 0.0, 50.0, 100.0}) {
        char label[64];
        std::snprintf(label, sizeof label, amount > 0 ? "Saturation %+g%s" : "Saturation %g%s", amount,
                      amount == module_default ? " (default)" : "");
        tiles.push_back({label, amount});
    }
    return tiles;
}

// How the labels are set: in DejaVu Sans, as large as the widest fits a
// tile (at most 32 pixels); without the typeface (or in a build that sets
// no typeface), in the tool's bitmap font.
struct Lettering {
    bool typeface = false;
    int size = 0, scale = 1, gap = 0, text_height = 0;
    LabelExtent line;
};

Lettering ChooseLettering(const std::vector<Tile>& tiles, int64_t w) {
    constexpr int kProbe = 100;  // the size labels are measured at first
    Lettering l;
    LabelExtent widest;
    l.typeface = MeasureLabel(tiles[3].label, kProbe, &l.line);
    for (size_t i = 0; l.typeface && i < tiles.size(); ++i) {
        LabelExtent e;
        l.typeface = MeasureLabel(tiles[i].label, kProbe, &e);
        if (e.width > widest.width) widest = e;
    }
    if (l.typeface) {
        l.size = static_cast<int>(std::clamp<int64_t>((w - 8) * kProbe / std::max(1, widest.width), 8, 32));
        l.typeface = MeasureLabel(tiles[3].label, l.size, &l.line);
        l.gap = std::max(4, l.size / 2);
        l.text_height = l.line.ascent + l.line.descent;
    }
    if (!l.typeface) {
        if (ThisBuildsImages().typeface)
            Notice(
                "no DejaVu Sans typeface found (Debian's fonts-dejavu-core has it); labels in the built-in bitmap "
                "font");
        int longest = 0;
        for (const Tile& t : tiles) longest = std::max(longest, TextWidth(t.label, 1));
        l.scale = static_cast<int>(std::clamp<int64_t>((w - 8) / longest, 1, 4));
        l.gap = 4 * l.scale;
        l.text_height = kGlyphCellHeight * l.scale;
    }
    return l;
}

// Four tiles of w x h a row, each with its label below it.
class Sheet {
public:
    Sheet(const Lettering& l, int64_t w, int64_t h) : l_(l), w_(w), h_(h), label_height_(l.text_height + 2 * l.gap) {}
    int64_t width() const { return 4 * w_ + 5 * l_.gap; }
    int64_t height() const { return 2 * (h_ + label_height_) + 3 * l_.gap; }

    void Start() {
        image_ = minihost::Image(static_cast<int32_t>(width()), static_cast<int32_t>(height()));
        for (int32_t y = 0; y < image_.height; ++y) std::fill(image_.row(y), image_.row(y) + image_.width, kBackground);
    }
    // The picture (opaque on the sheet) and its label in place `slot`; a
    // null picture leaves the place for the label alone.
    void Place(size_t slot, const minihost::Image* picture, const std::string& label) {
        const int64_t left = l_.gap + int64_t(slot % 4) * (w_ + l_.gap);
        const int64_t top = l_.gap + int64_t(slot / 4) * (h_ + label_height_ + l_.gap);
        if (picture != nullptr) {
            for (int64_t y = 0; y < h_; ++y) {
                const PF_Pixel* s = picture->row(static_cast<int32_t>(y));
                PF_Pixel* d = image_.row(static_cast<int32_t>(top + y)) + left;
                for (int64_t x = 0; x < w_; ++x) d[x] = PF_Pixel{255, s[x].red, s[x].green, s[x].blue};
            }
        }
        LabelExtent e;
        if (l_.typeface && MeasureLabel(label, l_.size, &e)) {
            const int text_x = static_cast<int>(left + std::max<int64_t>(0, (w_ - e.width) / 2));
            const LabelClip clip{static_cast<int>(left), static_cast<int>(top + h_), static_cast<int>(w_),
                                 label_height_};
            DrawLabel(image_, text_x, static_cast<int>(top + h_ + l_.gap + l_.line.ascent), label, l_.size, kInk, clip);
            return;
        }
        const int text_x = static_cast<int>(left + std::max<int64_t>(0, (w_ - TextWidth(label, l_.scale)) / 2));
        DrawText(image_, text_x, static_cast<int>(top + h_ + l_.gap), label, l_.scale, kInk, static_cast<int>(left),
                 static_cast<int>(left + w_));
    }
    const minihost::Image& image() const { return image_; }

private:
    static constexpr PF_Pixel kBackground{255, 24, 24, 24}, kInk{255, 235, 235, 235};
    const Lettering& l_;
    const int64_t w_, h_;
    const int label_height_;
    minihost::Image image_;
};

}  // namespace

int SweepCommand(const ModuleOptions& m, const std::string& in, const std::string& out, InputColorSpace colorspace,
                 const ColourSettings& colour) {
    CheckOutputPath(out, in);
    CheckImageFormat(out);
    SettleColour(colour);
    Effect effect(ModulePath(m), m.threads);
    const std::vector<Tile> tiles = SweepTiles(effect);
    std::vector<PF_Fixed> values;
    for (const Tile& t : tiles) values.push_back(t.saturation == kOriginal ? 0 : effect.SliderValue(t.saturation));

    // The eighth place carries the effect's name.
    Picture picture = ReadPicture(in, colorspace);
    const Lettering lettering = ChooseLettering(tiles, picture.argb.width);
    Sheet sheet(lettering, picture.argb.width, picture.argb.height);
    CheckFrameSize(out, sheet.width(), sheet.height());
    sheet.Start();
    minihost::Image rendered(picture.argb.width, picture.argb.height);
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].saturation == kOriginal) {
            sheet.Place(i, &picture.argb, tiles[i].label);
            continue;
        }
        RenderOne(effect, picture.argb, rendered, values[i], tiles[i].label);
        sheet.Place(i, &rendered, tiles[i].label);
    }
    sheet.Place(7, nullptr, effect.module().pipl().name);
    WritePicture(out, sheet.image(), 3, &picture);
    return kExitOk;
}

}  // namespace ashgrade
