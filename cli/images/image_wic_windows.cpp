// Image files through the Windows Imaging Component, the codecs every
// Windows has: PNG, JPEG, TIFF and BMP (8 or 16 bits a sample; others the
// system decodes are read too), as the effect sees them: 8-bit ARGB, with
// the depth the file had, for the output. It is
// linked into the tool, since the codecs are the system's and are loaded by
// it on first use; the tool reaches it through the same table as the Linux
// build's image library (image_library.h).
//
// The decoders' native pixel formats are copied out and converted here:
// the format converter does not give every layout on every system (wine
// refuses 64bppRGBA, for one), and a 16-bit sample becomes an 8-bit one by
// the rounding the Linux build's library uses, so that both builds read a
// file to the same pixels.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/failure.h"
#include "images/bands.h"
#include "images/channels.h"
#include "images/image_io.h"
#include "images/image_library.h"
#include "images/wic_images_windows.h"
#include "images/wic_windows.h"

namespace ashgrade {
namespace {

using wic::Refusal;
using wic::Tool;

// The file's first bytes, read through the tool's file functions, with
// what can be told about it before decoding.
std::string ReadHead(const std::string& path) {
    if (path == "-") throw Failure(kExitUsage, "'-' is a raw stream: give its frame size with --raw WxH");
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), ec);
    if (!std::filesystem::exists(status)) throw FileFailure(path, "no such file");
    if (std::filesystem::is_directory(status)) throw FileFailure(path, "is a folder, not an image file");
    std::FILE* f = Tool().open_file(path, "rb");
    if (f == nullptr) throw FileFailure(path, std::string("cannot be read: ") + std::strerror(errno));
    char head[4];
    const size_t n = std::fread(head, 1, sizeof head, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw FileFailure(path, "cannot be read: read error");
    if (n == 0) throw FileFailure(path, "empty file, not an image");
    return std::string(head, n);
}

// A decoded frame's layout: its channels (1 grey, 3 RGB, 4 RGBA), where
// red, green, blue and alpha sit in a pixel, and the sample size.
struct Layout {
    GUID format;
    int channels;
    int bytes_per_sample;
    int samples_per_pixel;
    int red, green, blue, alpha;  // sample indices; alpha -1 for none
};

const Layout kLayouts[] = {
    {GUID_WICPixelFormat8bppGray, 1, 1, 1, 0, 0, 0, -1},
    {GUID_WICPixelFormat16bppGray, 1, 2, 1, 0, 0, 0, -1},
    {GUID_WICPixelFormat24bppBGR, 3, 1, 3, 2, 1, 0, -1},
    {GUID_WICPixelFormat24bppRGB, 3, 1, 3, 0, 1, 2, -1},
    {GUID_WICPixelFormat32bppBGR, 3, 1, 4, 2, 1, 0, -1},
    {GUID_WICPixelFormat32bppBGRA, 4, 1, 4, 2, 1, 0, 3},
    {GUID_WICPixelFormat32bppRGBA, 4, 1, 4, 0, 1, 2, 3},
    // Associated alpha is taken as stored, as the Linux build takes it:
    // the effect works on the stored values.
    {GUID_WICPixelFormat32bppPBGRA, 4, 1, 4, 2, 1, 0, 3},
    {GUID_WICPixelFormat32bppPRGBA, 4, 1, 4, 0, 1, 2, 3},
    {GUID_WICPixelFormat48bppRGB, 3, 2, 3, 0, 1, 2, -1},
    {GUID_WICPixelFormat48bppBGR, 3, 2, 3, 2, 1, 0, -1},
    {GUID_WICPixelFormat64bppRGB, 3, 2, 4, 0, 1, 2, -1},
    {GUID_WICPixelFormat64bppRGBA, 4, 2, 4, 0, 1, 2, 3},
    {GUID_WICPixelFormat64bppBGRA, 4, 2, 4, 2, 1, 0, 3},
    {GUID_WICPixelFormat64bppPRGBA, 4, 2, 4, 0, 1, 2, 3},
    {GUID_WICPixelFormat64bppPBGRA, 4, 2, 4, 2, 1, 0, 3},
};

const Layout* LayoutOf(const GUID& format) {
    for (const Layout& l : kLayouts)
        if (IsEqualGUID(l.format, format)) return &l;
    return nullptr;
}

// A 16-bit sample as 8 bits, rounded to the nearest.
inline uint8_t To8(uint16_t v) { return static_cast<uint8_t>((uint32_t(v) * 255u + 32767u) / 65535u); }

// Fewer than 8 bits a pixel, or palette indices: unpacked here, since the
// converter does not take every one of them everywhere (wine refuses
// 4-bit palettes).
struct Packed {
    GUID format;
    int bits;
    bool indexed;  // palette indices, else grey levels
};
const Packed kPacked[] = {
    {GUID_WICPixelFormat1bppIndexed, 1, true}, {GUID_WICPixelFormat2bppIndexed, 2, true},
    {GUID_WICPixelFormat4bppIndexed, 4, true}, {GUID_WICPixelFormat8bppIndexed, 8, true},
    {GUID_WICPixelFormatBlackWhite, 1, false}, {GUID_WICPixelFormat2bppGray, 2, false},
    {GUID_WICPixelFormat4bppGray, 4, false},
};

struct Decoded {
    wic::Com<IWICBitmapDecoder> decoder;
    wic::Com<IWICBitmapFrameDecode> frame;
    wic::Com<IWICFormatConverter> converter;  // for a layout not copied as it is
    IWICBitmapSource* source = nullptr;
    const Layout* layout = nullptr;  // or, for packed pixels:
    const Packed* packed = nullptr;
    std::vector<WICColor> palette;  // 0xAARRGGBB
    UINT frames = 1;
};

// Packed pixels' layout and palette; false when the format is not packed.
bool Unpacked(const std::string& path, const wic::Session& com, const GUID& native, Decoded& d, int* channels) {
    for (const Packed& p : kPacked)
        if (IsEqualGUID(p.format, native)) d.packed = &p;
    if (d.packed == nullptr) return false;
    *channels = 1;
    if (!d.packed->indexed) return true;
    wic::Com<IWICPalette> palette;
    UINT count = 0;
    HRESULT hr = com.factory()->CreatePalette(palette.out());
    if (SUCCEEDED(hr)) hr = d.frame->CopyPalette(palette.get());
    if (FAILED(hr)) hr = d.decoder->CopyPalette(palette.get());
    if (SUCCEEDED(hr)) hr = palette->GetColorCount(&count);
    d.palette.resize(count);
    if (SUCCEEDED(hr) && count > 0) hr = palette->GetColors(count, d.palette.data(), &count);
    if (FAILED(hr) || count == 0) throw FileFailure(path, "not an image file, or a corrupt one: no palette");
    d.palette.resize(count);
    BOOL alpha = FALSE;
    palette->HasAlpha(&alpha);
    *channels = alpha ? 4 : 3;
    return true;
}

// Rows per band when pixels pass from the decoder to the frame.
int32_t BandRows(const std::string& path, uint64_t stride) {
    if (stride > UINT32_MAX / 2) throw FileFailure(path, "rows too wide to be decoded");
    return BandRowsOfBytes(stride);
}

// Copies packed pixels into the ARGB frame: a palette's colours, or grey
// levels spread over 0 to 255 (the most significant bits first).
void CopyPacked(const std::string& path, const Decoded& d, minihost::Image& argb) {
    const int bits = d.packed->bits;
    const uint64_t stride = (uint64_t(argb.width) * bits + 7) / 8;
    const int32_t band = BandRows(path, stride);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * band);
    const unsigned top = (1u << bits) - 1;
    for (int32_t y0 = 0; y0 < argb.height; y0 += band) {
        const int32_t n = std::min(band, argb.height - y0);
        const WICRect rect{0, y0, argb.width, n};
        const HRESULT hr =
            d.source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * n), rows.data());
        if (FAILED(hr)) throw FileFailure(path, "truncated or corrupt image: " + wic::Why(hr));
        for (int32_t y = 0; y < n; ++y) {
            const uint8_t* row = rows.data() + static_cast<size_t>(stride) * y;
            PF_Pixel* out = argb.row(y0 + y);
            for (int32_t x = 0; x < argb.width; ++x) {
                const size_t at = size_t(x) * bits;
                const unsigned v = (row[at / 8] >> (8 - bits - at % 8)) & top;
                if (!d.packed->indexed) {
                    const auto g = static_cast<uint8_t>(v * 255 / top);
                    out[x] = PF_Pixel{255, g, g, g};
                    continue;
                }
                const WICColor c = v < d.palette.size() ? d.palette[v] : 0xFF000000u;
                out[x] = PF_Pixel{uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            }
        }
    }
}

// A layout outside the table (palettes, fewer bits, CMYK) through the
// system's converter: to 8-bit grey, or to BGRA, taken as RGB where the
// layout holds no alpha (a palette without transparent entries, CMYK).
// Floating-point samples are refused.
void Convert(const std::string& path, const wic::Session& com, const GUID& native, Decoded& d, int* channels) {
    wic::Com<IWICComponentInfo> info;
    wic::Com<IWICPixelFormatInfo2> pixel;
    WICPixelFormatNumericRepresentation numeric = WICPixelFormatNumericRepresentationUnspecified;
    UINT colour_channels = 0;
    BOOL transparent = TRUE;
    if (SUCCEEDED(com.factory()->CreateComponentInfo(native, info.out())) &&
        SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(pixel.out())))) {
        pixel->GetNumericRepresentation(&numeric);
        pixel->GetChannelCount(&colour_channels);
        pixel->SupportsTransparency(&transparent);
    }
    if (numeric == WICPixelFormatNumericRepresentationFloat || numeric == WICPixelFormatNumericRepresentationFixed)
        throw FileFailure(path,
                          "floating-point samples are not read by the Windows build of ashgrade; the Linux "
                          "tool reads them");
    const bool grey = colour_channels == 1;
    const GUID target = grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppBGRA;
    HRESULT hr = com.factory()->CreateFormatConverter(d.converter.out());
    if (SUCCEEDED(hr))
        hr = d.converter->Initialize(d.frame.get(), target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) throw FileFailure(path, "unsupported pixel layout: " + wic::Why(hr));
    d.source = d.converter.get();
    d.layout = LayoutOf(target);
    wic::Com<IWICPalette> palette;
    if (transparent && numeric == WICPixelFormatNumericRepresentationIndexed &&
        SUCCEEDED(com.factory()->CreatePalette(palette.out())) && SUCCEEDED(d.frame->CopyPalette(palette.get())))
        palette->HasAlpha(&transparent);
    *channels = grey ? 1 : transparent ? 4 : 3;
}

}  // namespace

namespace wicimages {
namespace {

// The first frame of a file decoded, in a layout of the table.
// The decoder reads the file itself, as the pixels are asked for.
void Decode(const std::string& path, const wic::Session& com, const std::string& head, Decoded& d, int* channels) {
    wic::Com<IWICStream> stream;
    HRESULT hr = com.factory()->CreateStream(stream.out());
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(std::filesystem::u8path(path).wstring().c_str(), GENERIC_READ);
    if (FAILED(hr)) throw FileFailure(path, "cannot be read: " + wic::Why(hr));
    hr = com.factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, d.decoder.out());
    if (FAILED(hr)) {
        const std::string other = wic::OtherBuildsFormat(path, head);
        if (!other.empty()) throw FileFailure(path, Refusal(other), kExitUsage);
        if (hr == WINCODEC_ERR_COMPONENTNOTFOUND)
            throw FileFailure(path, std::string("not an image file of any format this build reads (") +
                                        wic::kWrittenFormats + ", and the others the system decodes)");
        throw FileFailure(path, "not an image file, or a corrupt one: " + wic::Why(hr));
    }
    if (FAILED(d.decoder->GetFrameCount(&d.frames)) || d.frames == 0 ||
        FAILED(hr = d.decoder->GetFrame(0, d.frame.out())))
        throw FileFailure(path, "holds no image: " + wic::Why(hr));
    GUID native;
    if (FAILED(hr = d.frame->GetPixelFormat(&native)))
        throw FileFailure(path, "not an image file, or a corrupt one: " + wic::Why(hr));
    d.layout = LayoutOf(native);
    d.source = d.frame.get();
    if (d.layout != nullptr)
        *channels = d.layout->channels;
    else if (!Unpacked(path, com, native, d, channels))
        Convert(path, com, native, d, channels);
}

// The embedded ICC profile, if the file has one; empty otherwise.
std::string Profile(const wic::Session& com, IWICBitmapFrameDecode* frame) {
    UINT count = 0;
    if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return "";
    std::vector<wic::Com<IWICColorContext>> owned(count);
    std::vector<IWICColorContext*> contexts(count);
    for (UINT i = 0; i < count; ++i) {
        if (FAILED(com.factory()->CreateColorContext(owned[i].out()))) return "";
        contexts[i] = owned[i].get();
    }
    if (FAILED(frame->GetColorContexts(count, contexts.data(), &count))) return "";
    for (UINT i = 0; i < count; ++i) {
        WICColorContextType type;
        UINT size = 0;
        if (FAILED(contexts[i]->GetType(&type)) || type != WICColorContextProfile ||
            FAILED(contexts[i]->GetProfileBytes(0, nullptr, &size)) || size == 0)
            continue;
        std::string bytes(size, '\0');
        if (SUCCEEDED(contexts[i]->GetProfileBytes(size, reinterpret_cast<BYTE*>(&bytes[0]), &size)))
            return bytes.substr(0, size);
    }
    return "";
}

// Copies the source's pixels into the ARGB frame, a band of rows at a time.
void CopyPixels(const std::string& path, const Decoded& d, minihost::Image& argb) {
    if (d.packed != nullptr) return CopyPacked(path, d, argb);
    const Layout& l = *d.layout;
    const uint64_t stride = uint64_t(argb.width) * l.samples_per_pixel * l.bytes_per_sample;
    const int32_t band = BandRows(path, stride);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * band);
    const int k = l.samples_per_pixel;
    for (int32_t y0 = 0; y0 < argb.height; y0 += band) {
        const int32_t n = std::min(band, argb.height - y0);
        const WICRect rect{0, y0, argb.width, n};
        const HRESULT hr =
            d.source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * n), rows.data());
        if (FAILED(hr)) throw FileFailure(path, "truncated or corrupt image: " + wic::Why(hr));
        for (int32_t y = 0; y < n; ++y) {
            PF_Pixel* out = argb.row(y0 + y);
            const uint8_t* row = rows.data() + static_cast<size_t>(stride) * y;
            for (int32_t x = 0; x < argb.width; ++x) {
                uint8_t s[4];
                for (int c = 0; c < 4; ++c) {
                    const int at = c == 0 ? l.red : c == 1 ? l.green : c == 2 ? l.blue : l.alpha;
                    if (at < 0) {
                        s[c] = 255;
                    } else if (l.bytes_per_sample == 1) {
                        s[c] = row[size_t(x) * k + at];
                    } else {
                        uint16_t v;
                        std::memcpy(&v, row + (size_t(x) * k + at) * 2, 2);
                        s[c] = To8(v);
                    }
                }
                out[x] = PF_Pixel{s[3], s[0], s[1], s[2]};
            }
        }
    }
}

}  // namespace

Picture ReadPicture(const std::string& path, InputColorSpace colorspace, const std::string& channels, bool) {
    if (colorspace == InputColorSpace::kLinear)
        throw Failure(kExitUsage, "--input-colorspace linear: the Windows build reads every file as sRGB");
    if (!channels.empty()) throw Failure(kExitUsage, "--channels: the Windows build finds colour by layout only");
    const std::string head = ReadHead(path);
    const wic::Session com(path);
    Picture picture;
    Decoded d;
    Decode(path, com, head, d, &picture.channels);
    UINT w = 0, h = 0;
    HRESULT hr = d.frame->GetSize(&w, &h);
    if (FAILED(hr) || w == 0 || h == 0) throw FileFailure(path, "not an image file, or a corrupt one: " + wic::Why(hr));
    Tool().check_frame_size(path, w, h);
    GUID container;
    const wic::Format* format =
        SUCCEEDED(d.decoder->GetContainerFormat(&container)) ? wic::FormatOfContainer(container) : nullptr;
    picture.format = format != nullptr ? format->name : "";
    picture.profile = Profile(com, d.frame.get());
    picture.encoding.space = "sRGB";
    picture.encoding.reason = "no colour-space metadata";
    picture.argb = Tool().new_image(static_cast<int32_t>(w), static_cast<int32_t>(h));
    CopyPixels(path, d, picture.argb);
    if (d.frames > 1)
        Tool().notice(path + ": holds " + std::to_string(d.frames) +
                      " images (pages or frames); only the first is rendered");
    if (d.layout != nullptr && d.layout->bytes_per_sample == 2) {
        picture.depth = SampleDepth::kUint16;
        Tool().notice(path + ": uint16 samples rounded to 8 bits for the look, taken as sRGB (" +
                      picture.encoding.reason + ")");
    }
    return picture;
}

// The Windows build reads and writes sRGB only: a configuration or a space
// named in one is refused (the options are not offered, but the table
// takes what any caller hands it).
void ConfigureColour(const ColourSettings& settings) {
    if (!settings.config.empty())
        throw Failure(kExitUsage, "--colorconfig " + settings.config +
                                      ": the Windows build converts no colour spaces (it reads and writes sRGB); the "
                                      "Linux tool takes OpenColorIO configurations");
    if (!settings.input_space.empty())
        throw Failure(kExitUsage,
                      "--input-colorspace " + settings.input_space + ": the Windows build reads every file as sRGB");
}

}  // namespace wicimages
}  // namespace ashgrade

// The table the tool takes, as it takes the Linux build's library's
// (image_loader_windows.cpp calls this instead of loading a file).
const ashgrade::ImageLibrary* AshgradeWicImages(const ashgrade::ToolServices* tool) {
    static const ashgrade::ImageLibrary library{
        &ashgrade::wicimages::ReadPicture, &ashgrade::wicimages::CheckImageFormat, &ashgrade::wicimages::WritePicture,
        // Labels are drawn in the tool's own font.
        [](const std::string&, int, ashgrade::LabelExtent*) { return false; },
        [](minihost::Image&, int, int, const std::string&, int, PF_Pixel, const ashgrade::LabelClip&) { return false; },
        &ashgrade::wicimages::ConfigureColour};
    ashgrade::wic::SetTool(tool);
    return &library;
}
