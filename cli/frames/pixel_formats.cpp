/*
 * Converts a raw stream's pixels to and from the frames' 8-bit ARGB and recognizes image files by
 * their first bytes. Both conversions work inside one buffer of 4 bytes per pixel: ToArgb() finds
 * the packed pixels at its tail and spreads them over the whole, FromArgb() packs them towards its
 * front. For the 4-byte layouts tail and front are the same place and only the byte order changes.
 * Nothing is kept between calls.
 */
#include "frames/pixel_formats.h"

#include <cstring>

#include "base/failure.h"
#include "pixel_layouts.h"

namespace ashgrade {

PixelFormat ParsePixelFormat(const std::string& text) {
    if (text == "argb") return PixelFormat::kArgb;
    if (text == "rgba") return PixelFormat::kRgba;
    if (text == "bgra") return PixelFormat::kBgra;
    if (text == "rgb24") return PixelFormat::kRgb24;
    throw Failure(kExitUsage, "--pix-fmt " + text + ": expected argb, rgba, bgra or rgb24 (ffmpeg's names)");
}

const char* PixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::kArgb: return "argb";
        case PixelFormat::kRgba: return "rgba";
        case PixelFormat::kBgra: return "bgra";
        case PixelFormat::kRgb24: return "rgb24";
    }
    // Reached only by a value that is none of the enumerators, so that the result is never null.
    return "argb";
}

int BytesPerPixel(PixelFormat format) { return format == PixelFormat::kRgb24 ? 3 : 4; }

void ToArgb(PixelFormat format, uint8_t* argb, size_t pixels) {
    switch (format) {
        case PixelFormat::kArgb: return;
        case PixelFormat::kRgba: look::RgbaToArgb(argb, pixels); return;
        case PixelFormat::kBgra: look::BgraToArgb(argb, pixels); return;
        case PixelFormat::kRgb24: {
            // Forwards: pixel i is read (at pixels + 3i) before it is
            // written (at 4i, ending before pixel i + 1's source).
            const uint8_t* s = argb + pixels;
            for (size_t i = 0; i < pixels; ++i, s += 3) {
                const uint8_t r = s[0], g = s[1], b = s[2];
                uint8_t* d = argb + 4 * i;
                d[0] = 255, d[1] = r, d[2] = g, d[3] = b;
            }
            return;
        }
    }
}

void FromArgb(PixelFormat format, uint8_t* argb, size_t pixels) {
    switch (format) {
        case PixelFormat::kArgb: return;
        case PixelFormat::kRgba: look::ArgbToRgba(argb, pixels); return;
        case PixelFormat::kBgra: look::ArgbToBgra(argb, pixels); return;
        case PixelFormat::kRgb24:
            // Forwards here too: pixel i lands on bytes 3i to 3i + 2, before pixel i + 1's source
            // at 4i + 4. A pixel can overlap its own source (pixel 0 does), hence the three reads
            // into locals before the first write.
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* s = argb + 4 * i;
                uint8_t* d = argb + 3 * i;
                const uint8_t r = s[1], g = s[2], b = s[3];
                d[0] = r, d[1] = g, d[2] = b;
            }
            return;
    }
}

const char* ImageSignature(const uint8_t* bytes, size_t n) {
    auto starts = [&](const char* magic, size_t length) {
        // The length is tested first, so that a short input is not read past its end.
        return n >= length && std::memcmp(bytes, magic, length) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "PNG";
    // JPEG's start of image and a JFIF or Exif header: three bytes alone
    // are a plausible opaque pixel.
    if (starts("\xff\xd8\xff", 3) && n >= 10 &&
        (std::memcmp(bytes + 6, "JFIF", 4) == 0 || std::memcmp(bytes + 6, "Exif", 4) == 0))
        return "JPEG";
    // TIFF's byte order, 42, and the first directory's offset (at least 8).
    if (n >= 8 && (starts("II*\0", 4) || starts("MM\0*", 4))) {
        // Put together in the byte order the file states, whatever the machine's: II with 08 00 00
        // 00 and MM with 00 00 00 08 both give 8.
        const uint32_t offset =
            bytes[0] == 'I'
                ? uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24
                : uint32_t(bytes[7]) | uint32_t(bytes[6]) << 8 | uint32_t(bytes[5]) << 16 | uint32_t(bytes[4]) << 24;
        if (offset >= 8) return "TIFF";
    }
    // OpenEXR's magic number and version 2.
    if (starts("\x76\x2f\x31\x01\x02", 5)) return "EXR";
    return nullptr;
}

}  // namespace ashgrade
