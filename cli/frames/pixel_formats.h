// The pixel layouts a raw stream may carry, by ffmpeg's names, and their
// conversion to and from the 8-bit ARGB frames the effect works on. The
// raw stream's source and sink (raw_stream.h) call these on each frame's
// bytes, in place, at the stream's edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ashgrade {

enum class PixelFormat {
    kArgb,   // bytes alpha, red, green, blue: the frames' own layout
    kRgba,   // red, green, blue, alpha
    kBgra,   // blue, green, red, alpha
    kRgb24,  // red, green, blue; alpha 255 on the way in, dropped on the way out
};

// "argb", "rgba", "bgra" or "rgb24", as --pix-fmt takes them; throws
// Failure (usage) for anything else.
PixelFormat ParsePixelFormat(const std::string& text);

const char* PixelFormatName(PixelFormat format);

int BytesPerPixel(PixelFormat format);

// Converts `pixels` pixels of `format` to ARGB. The source is the last
// pixels * BytesPerPixel(format) bytes of the 4 * pixels bytes at `argb`
// (for the 4-byte layouts, the whole of it), so that a frame is read
// straight into the tail of its own buffer and converted there.
void ToArgb(PixelFormat format, uint8_t* argb, size_t pixels);

// Converts `pixels` ARGB pixels at `argb` to `format` in place; the result
// is the first pixels * BytesPerPixel(format) bytes.
void FromArgb(PixelFormat format, uint8_t* argb, size_t pixels);

// The image file format whose signature `bytes` (at least 16 of them, or
// all there are) begin with ("PNG", "JPEG", "TIFF", "EXR"), or null:
// what arrives on a raw input by mistake.
const char* ImageSignature(const uint8_t* bytes, size_t n);

}  // namespace ashgrade
