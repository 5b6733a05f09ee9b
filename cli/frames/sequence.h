// Numbered image sequences: the file-name patterns that stand for them, the
// frame lists of --frames, and the frames of a pattern found on disk.
//
// A pattern carries one frame placeholder: printf's "%d" or "%0Nd" (N digits
// at least, zero-padded); a lone '#' (four digits, "%04d", as oiiotool reads
// it); a run of N '@' characters (one digit each, as in oiiotool); or a run
// of N '#' characters (one digit each: "####" is "%04d", as compositing
// applications write it, where oiiotool would read sixteen). "%%" stands for
// a literal '%'. Frame numbers are 0 to 999,999,999.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ashgrade {

class FramePattern {
public:
    // Whether the text holds a frame placeholder at all (and so is meant as
    // a pattern). A malformed one ("%4x", two placeholders) still counts, so
    // that Parse reports it rather than the name being taken as a file.
    static bool Names(const std::string& text);

    // Parses a pattern; throws Failure (usage) naming it when it has no
    // placeholder or more than one.
    static FramePattern Parse(const std::string& text);

    // The file name of one frame.
    std::string Path(int32_t frame) const;

    // The frame number a path stands for, or -1 when it is not one of this
    // pattern's names (the digits must be exactly what Path would write).
    int32_t FrameOf(const std::string& path) const;

    // Every frame of the pattern that exists on disk, in ascending order.
    std::vector<int32_t> FramesOnDisk() const;

    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string prefix_, suffix_;  // around the placeholder, "%%" already made '%'
    int digits_ = 1;               // the least number of digits written
};

// Parses --frames: comma-separated items, each "N", "A-B" or "A-BxS" (every
// S-th frame from A up to B). Returns the frames in ascending order, each
// once. Throws Failure (usage) naming the item at fault.
std::vector<int32_t> ParseFrames(const std::string& text);

// The frames missing between the first and the last of an ascending list
// (at most 100000 of them).
std::vector<int32_t> MissingFrames(const std::vector<int32_t>& frames);

// "frames 1005, 1017 missing between 1001 and 1029"; "frame 7 missing ...".
std::string GapText(const std::vector<int32_t>& missing, int32_t first, int32_t last);

// The frames as a compact --frames list ("3,5-7,12"), ascending input.
std::string FramesText(const std::vector<int32_t>& frames);

// Whether a finished output is at the path, for --skip-existing: the output
// writer renames only whole files into place, so any non-empty regular
// file there is one (an empty one is taken for a placeholder another tool
// left, and rendered again).
bool IsWholeOutput(const std::string& path);

}  // namespace ashgrade
