/*
 * Translates between frame numbers and text: file names with a number placeholder, and lists such
 * as "1-10x3,20". FramePattern::Parse() splits a pattern into the text before the number, a digit
 * count and the text after it; Path() joins them for one frame, FrameOf() reverses that, and
 * FramesOnDisk() applies FrameOf() to each name in the frames' folder. ParseFrames() and
 * FramesText() read and write lists, and MissingFrames() with GapText() describe the holes in one.
 * Frame numbers read from text run from 0 to kLastFrame, and the lists made from them here are
 * ascending without duplicates.
 */
#include "frames/sequence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/failure.h"
#include "base/paths.h"

namespace fs = std::filesystem;

namespace ashgrade {
namespace {

constexpr int32_t kLastFrame = 999999999;
constexpr int kMostDigits = 9;  // kLastFrame's
// A frame list longer than this is a typing error rather than a shot (ten
// million frames are more than four days at 24 frames per second).
constexpr int64_t kMostFrames = 10000000;

Failure PatternFailure(const std::string& text, const std::string& problem) {
    return Failure(kExitUsage, text + ": " + problem);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What Number() returns for text with no digits, and for a number beyond
// kLastFrame.
constexpr int64_t kNoNumber = -1, kBeyondLastFrame = -2;

// Reads a frame number from text[at...], advancing at.
int64_t Number(const std::string& text, size_t& at) {
    const size_t start = at;
    int64_t value = 0;
    while (at < text.size() && IsDigit(text[at])) {
        value = value * 10 + (text[at] - '0');
        // Tested at each digit, so that the value never grows past ten digits however long the
        // text is. `at` then stays on the digit that went too far.
        if (value > kLastFrame) return kBeyondLastFrame;
        ++at;
    }
    return at == start ? kNoNumber : value;
}

}  // namespace

bool FramePattern::Names(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#' || text[i] == '@') return true;
        if (text[i] == '%') {
            // "%%" stands for a literal percent sign. Any other '%' counts as a placeholder, even
            // a malformed one, so that Parse() gets to see it and explain what is wrong.
            if (i + 1 < text.size() && text[i + 1] == '%') {
                ++i;
                continue;
            }
            return true;
        }
    }
    return false;
}

FramePattern FramePattern::Parse(const std::string& text) {
    FramePattern p;
    p.text_ = text;
    bool found = false;
    // Literal text goes to the prefix until the placeholder is met, then to the suffix:
    // "shot.%04d.png" becomes "shot.", 4 digits and ".png".
    std::string* side = &p.prefix_;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            *side += '%';
            i += 2;
            continue;
        }
        if (c != '%' && c != '#' && c != '@') {
            *side += c;
            ++i;
            continue;
        }
        if (found) throw PatternFailure(text, "more than one frame number placeholder (%04d or ####)");
        found = true;
        if (c == '#' || c == '@') {
            // '@' is one digit; a lone '#' is four, as oiiotool reads it; a
            // run of '#' is one digit per '#' ("####" four, as most
            // compositing applications write it); mixed, as oiiotool adds
            // them up (four per '#', one per '@').
            size_t end = i;
            int hashes = 0, ats = 0;
            for (; end < text.size() && (text[end] == '#' || text[end] == '@'); ++end)
                (text[end] == '#' ? hashes : ats) += 1;
            // So "#" gives 4, "##" gives 2, "@@" gives 2 and "#@" gives 5.
            p.digits_ = ats == 0 ? (hashes == 1 ? 4 : hashes) : 4 * hashes + ats;
            i = end;
        } else {
            // %d or %0Nd (a width without the zero pads with spaces, which
            // no file name wants).
            size_t at = i + 1;
            int width = 1;
            if (at < text.size() && text[at] == '0') {
                ++at;
                size_t digits_start = at;
                // At most two digits are read, enough to see that a width is too large: "%010d"
                // gives 10 and is refused below, as is "%00d" with 0. "%0d" has no width and
                // counts as "%d".
                width = 0;
                while (at < text.size() && IsDigit(text[at]) && at - digits_start < 2)
                    width = width * 10 + (text[at++] - '0');
                if (at == digits_start) width = 1;
            }
            if (at >= text.size() || text[at] != 'd' || width < 1 || width > kMostDigits)
                throw PatternFailure(text,
                                     "the frame number placeholder must be %d or %0Nd with N from 1 to 9 "
                                     "(or '#' for four digits, '@' or '#' repeated for one each); a literal '%' is "
                                     "written '%%'");
            p.digits_ = width;
            i = at + 1;
        }
        if (p.digits_ > kMostDigits)
            throw PatternFailure(
                text, "more than " + std::to_string(kMostDigits) + " digits for a frame number ('#' or '@')");
        side = &p.suffix_;
    }
    if (!found) throw PatternFailure(text, "no frame number placeholder (%04d or ####)");
    return p;
}

std::string FramePattern::Path(int32_t frame) const {
    char digits[16];
    // The digit count is a minimum: with 4, frame 12 gives "0012" and frame 12345 gives "12345",
    // never cut short. A pattern from Parse() asks for at most 9 digits, so the buffer has room
    // for any int32_t.
    std::snprintf(digits, sizeof digits, "%0*d", digits_, static_cast<int>(frame));
    return prefix_ + digits + suffix_;
}

int32_t FramePattern::FrameOf(const std::string& path) const {
    // The path must be longer than both ends together, so that at least one character is left for
    // the number and the prefix and suffix cannot match the same characters.
    if (path.size() <= prefix_.size() + suffix_.size() || path.compare(0, prefix_.size(), prefix_) != 0 ||
        path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
        return -1;
    const std::string digits = path.substr(prefix_.size(), path.size() - prefix_.size() - suffix_.size());
    size_t at = 0;
    const int64_t value = Number(digits, at);
    // Both of Number()'s failure values are negative; stopping before the end means something
    // other than digits stood in the number's place.
    if (value < 0 || at != digits.size()) return -1;
    // Only the spelling Path() gives: "0012" is frame 12 of %04d, not of %d.
    return Path(static_cast<int32_t>(value)) == path ? static_cast<int32_t>(value) : -1;
}

std::vector<int32_t> FramePattern::FramesOnDisk() const {
    // Split as the system splits a path ('\' is a separator on Windows too):
    // the frames' folder is what comes before the last separator.
    std::string name, tail;
    PathText(SystemPath(prefix_).filename(), &name);
    // The "x" stands for the digits. With a suffix such as "/beauty.png" the file name no longer
    // begins with it, which shows that the number belongs to a folder.
    PathText(SystemPath("x" + suffix_).filename(), &tail);
    if (tail != "x" + suffix_)
        throw PatternFailure(text_, "the frame number is part of a folder name; give the frames with --frames");
    // The folder is kept as the pattern spells it, because FrameOf() compares whole paths with the
    // prefix. For "renders/shot." it is "renders/"; when it is empty, "." is listed but not put
    // before the names.
    const std::string lead = prefix_.substr(0, prefix_.size() - name.size());
    const std::string folder = lead.empty() ? "." : lead;
    std::vector<int32_t> frames;
    std::error_code ec;
    fs::directory_iterator it(SystemPath(folder), ec);
    if (ec) throw Failure(kExitInput, text_ + ": cannot list the folder " + folder + ": " + ec.message());
    for (const fs::directory_entry& entry : it) {
        // A name with no UTF-8 form cannot be one of the pattern's.
        if (!PathText(entry.path().filename(), &name)) continue;
        const int32_t frame = FrameOf(lead + name);
        if (frame >= 0) frames.push_back(frame);
    }
    // A folder is listed in no particular order. No duplicates need removing, as FrameOf() accepts
    // one spelling per frame.
    std::sort(frames.begin(), frames.end());
    return frames;
}

std::vector<int32_t> MissingFrames(const std::vector<int32_t>& frames) {
    constexpr size_t kMostListed = 100000;  // sequence.h's "at most"
    std::vector<int32_t> missing;
    // Expects ascending frames and looks between neighbours: 1, 2, 5 gives 3 and 4. An empty list
    // or a single frame has no gaps.
    for (size_t i = 1; i < frames.size(); ++i)
        for (int64_t f = int64_t(frames[i - 1]) + 1; f < frames[i]; ++f) {
            // Two numbers far apart, such as 1 and 999999999, would otherwise fill memory with the
            // frames between them.
            if (missing.size() >= kMostListed) return missing;
            missing.push_back(static_cast<int32_t>(f));
        }
    return missing;
}

std::string GapText(const std::vector<int32_t>& missing, int32_t first, int32_t last) {
    std::string list;
    // Spaces the list out for reading: 3, 4, 5 and 9 missing from 1 to 10 gives "frames 3-5, 9
    // missing between 1 and 10".
    for (char c : FramesText(missing)) list += c == ',' ? std::string(", ") : std::string(1, c);
    const bool one = missing.size() == 1;
    return std::string(one ? "frame " : "frames ") + list + " missing between " + std::to_string(first) + " and " +
           std::to_string(last);
}

std::vector<int32_t> ParseFrames(const std::string& text) {
    std::vector<int32_t> frames;
    auto bad = [&](const std::string& item, const std::string& why) {
        return Failure(kExitUsage, "--frames " + text + ": " + (item.empty() ? "" : "'" + item + "' ") + why);
    };
    if (text.empty()) throw bad("", "no frames given");
    int64_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t at = 0;
        // An empty item, as after a trailing comma, yields kNoNumber here and is refused below.
        const int64_t first = Number(item, at);
        int64_t last = first, step = 1;
        if (at < item.size() && item[at] == '-') {
            ++at;
            last = Number(item, at);
            if (at < item.size() && item[at] == 'x') {
                ++at;
                step = Number(item, at);
                // Refused at once, since the step divides the range's length below.
                if (step == 0) throw bad(item, "has a step of 0");
            }
        }
        // Comes before the general test, which would also catch these negative values but with a
        // less helpful message.
        if (first == kBeyondLastFrame || last == kBeyondLastFrame || step == kBeyondLastFrame)
            throw bad(item, "goes beyond frame " + std::to_string(kLastFrame));
        if (first < 0 || last < 0 || step < 0 || at != item.size())
            throw bad(item, "is not a frame, a range A-B or a stepped range A-BxN (frames from 0 up)");
        if (last < first) throw bad(item, "ends before it begins");
        // Counted before the frames are stored, so that a huge range is refused without using
        // memory for it. "1-10x3" adds (10 - 1) / 3 + 1 = 4 frames: 1, 4, 7 and 10. Frames named
        // twice count twice here.
        count += (last - first) / step + 1;
        if (count > kMostFrames) throw bad("", "more than " + std::to_string(kMostFrames) + " frames");
        for (int64_t f = first; f <= last; f += step) frames.push_back(static_cast<int32_t>(f));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Items may overlap or come in any order: "5,1-3,2" becomes 1, 2, 3, 5.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

bool IsWholeOutput(const std::string& path) {
    std::error_code ec;
    const fs::path file = SystemPath(path);
    const fs::file_status status = fs::status(file, ec);
    // Goes by the file's type and size alone; its contents are not read. The last test of `ec` is
    // needed because a failed file_size() returns the largest value of its type, which would pass
    // as more than 0.
    return !ec && fs::is_regular_file(status) && fs::file_size(file, ec) > 0 && !ec;
}

std::string FramesText(const std::vector<int32_t>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(frames[i]);
        // A run of two is written with a comma, as a dash would save nothing: 1, 2, 3, 5, 6, 9
        // gives "1-3,5,6,9". ParseFrames() reads that back as the same frames.
        if (j > i) text += (j == i + 1 ? "," : "-") + std::to_string(frames[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace ashgrade
