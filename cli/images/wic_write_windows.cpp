// Writing image files through the Windows Imaging Component: PNG, JPEG,
// TIFF and BMP at 8 bits a sample, PNG and TIFF at 16 too (the input's
// depth, or --depth; the 8-bit result v written as v x 257), encoded in
// memory and handed to the tool's output writer in one piece, which sees
// the outcome of the write and commits it.
// Known debt: the encoded file is held in memory once over (a stream onto
// the writer's WriteAt would spare it, as the Linux build's library has).
#include <objidl.h>

#include <algorithm>
#include <vector>

#include "base/failure.h"
#include "images/bands.h"
#include "images/channels.h"
#include "images/wic_images_windows.h"
#include "images/wic_windows.h"

namespace ashgrade {
namespace wicimages {
namespace {

using wic::Com;
using wic::Tool;
using wic::Why;

// The format a path is written in: by its extension; a direct target
// without one (NUL) takes the input's format, else PNG.
const wic::Format& OutputFormat(const std::string& path, const Picture* like) {
    if (const wic::Format* f = wic::FormatForPath(path)) return *f;
    const std::string other = wic::OtherBuildsFormat(path);
    if (!other.empty()) throw FileFailure(path, wic::Refusal(other), kExitUsage);
    if (!Tool().is_direct_target(path))
        throw FileFailure(path,
                          std::string("no image format is known for this file name's extension (this build writes ") +
                              wic::kWrittenFormats + ")",
                          kExitUsage);
    const wic::Format* input = like != nullptr ? wic::FormatNamed(like->format) : nullptr;
    return input != nullptr ? *input : *wic::FormatNamed("png");
}

bool IsGrey(const minihost::Image& argb) {
    for (int32_t y = 0; y < argb.height; ++y) {
        const PF_Pixel* p = argb.row(y);
        for (int32_t x = 0; x < argb.width; ++x)
            if (p[x].red != p[x].green || p[x].red != p[x].blue) return false;
    }
    return true;
}

// The channels the file gets (1 grey, 3 RGB, 4 RGBA), with a notice for
// what the format or the picture changes.
int ChannelsWritten(const std::string& path, const wic::Format& format, const minihost::Image& argb, int n) {
    if ((n == 2 || n == 4) && !format.alpha) {
        Tool().notice(path + ": the " + format.name + " format keeps no alpha; written without it");
        n -= 1;
    }
    if (n <= 2 && !IsGrey(argb)) {
        Tool().notice(path + ": the grey input came out in colour; written as " + (n == 1 ? "RGB" : "RGBA"));
        n += 2;
    }
    if (n == 2) n = 4;  // the system's encoders take no grey with alpha: the same pixels as RGBA
    if (n == 1 && IsEqualGUID(format.container, GUID_ContainerFormatBmp)) n = 3;
    return n;
}

bool Holds16(const wic::Format& format) {
    return IsEqualGUID(format.container, GUID_ContainerFormatPng) ||
           IsEqualGUID(format.container, GUID_ContainerFormatTiff);
}

// Throws a usage Failure for a --depth or --compression the format does not
// take: this build chooses no compression.
void CheckOptions(const std::string& path, const wic::Format& format, const WriteOptions& options) {
    const SampleDepth d = options.depth;
    if (options.depth_given && d != SampleDepth::kUint8 && !(d == SampleDepth::kUint16 && Holds16(format)))
        throw FileFailure(path,
                          std::string("--depth ") + DepthName(d) + ": the Windows build writes the " + format.name +
                              " format in " + (Holds16(format) ? "uint8 or uint16" : "uint8") +
                              " (the Linux tool writes more depths)",
                          kExitUsage);
    if (!options.compression.empty())
        throw FileFailure(path,
                          "--compression " + options.compression +
                              ": the Windows build chooses no compression (TIFF is written with zip)",
                          kExitUsage);
}

// The bits a sample is written in: the input's 16 where the format holds
// them (the picture it was made from counts when the sizes agree), or
// --depth; else 8.
int BitsWritten(const wic::Format& format, const minihost::Image& argb, const Picture* like,
                const WriteOptions& options) {
    if (!Holds16(format)) return 8;
    if (options.depth_given) return options.depth == SampleDepth::kUint16 ? 16 : 8;
    const bool own = like != nullptr && like->argb.width == argb.width && like->argb.height == argb.height;
    return own && like->depth == SampleDepth::kUint16 ? 16 : 8;
}

// The encoder's options: TIFF compressed losslessly (Deflate, as the
// Linux build writes it), JPEG at the Linux build's quality.
void SetOptions(const wic::Format& format, IPropertyBag2* bag) {
    PROPBAG2 option{};
    VARIANT value;
    VariantInit(&value);
    if (IsEqualGUID(format.container, GUID_ContainerFormatTiff)) {
        option.pstrName = const_cast<LPOLESTR>(L"TiffCompressionMethod");
        value.vt = VT_UI1;
        value.bVal = WICTiffCompressionZIP;
    } else if (IsEqualGUID(format.container, GUID_ContainerFormatJpeg)) {
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        value.vt = VT_R4;
        value.fltVal = 0.98f;
    } else if (IsEqualGUID(format.container, GUID_ContainerFormatBmp)) {
        option.pstrName = const_cast<LPOLESTR>(L"EnableV5Header32bppBGRA");
        value.vt = VT_BOOL;
        value.boolVal = VARIANT_TRUE;
    } else {
        return;
    }
    bag->Write(1, &option, &value);  // an encoder without the option keeps its default
}

// The layout the encoders are handed for `n` channels (1 grey, 3 RGB, 4
// RGBA) at 8 or 16 bits.
GUID PixelFormat(int n, int bits) {
    if (bits == 16)
        return n == 1   ? GUID_WICPixelFormat16bppGray
               : n == 3 ? GUID_WICPixelFormat48bppRGB
                        : GUID_WICPixelFormat64bppRGBA;
    return n == 1 ? GUID_WICPixelFormat8bppGray : n == 3 ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
}

// Hands the frame its pixels a band of rows at a time, about 4 MiB: 8-bit
// samples in the encoders' order (blue, green, red, alpha), 16-bit ones in
// theirs (red, green, blue, alpha), each v x 257.
template <typename T>
HRESULT WriteRows(IWICBitmapFrameEncode* frame, const minihost::Image& argb, int n) {
    constexpr bool deep = sizeof(T) == 2;
    const size_t stride = size_t(argb.width) * n * sizeof(T);
    const int32_t band = BandRowsOfBytes(stride);
    std::vector<T> rows(stride / sizeof(T) * band);
    const auto at = [](uint8_t v) { return static_cast<T>(deep ? v * 257 : v); };
    HRESULT hr = S_OK;
    for (int32_t y0 = 0; y0 < argb.height && SUCCEEDED(hr); y0 += band) {
        const int32_t count = std::min(band, argb.height - y0);
        T* d = rows.data();
        for (int32_t y = y0; y < y0 + count; ++y) {
            const PF_Pixel* p = argb.row(y);
            for (int32_t x = 0; x < argb.width; ++x) {
                const uint8_t first = deep || n == 1 ? p[x].red : p[x].blue;
                const uint8_t third = deep ? p[x].blue : p[x].red;
                d = ToChannels(d, n, Rgba<T>{at(first), at(p[x].green), at(third), at(p[x].alpha)});
            }
        }
        hr = frame->WritePixels(static_cast<UINT>(count), static_cast<UINT>(stride), static_cast<UINT>(stride * count),
                                reinterpret_cast<BYTE*>(rows.data()));
    }
    return hr;
}

// Encodes one frame into `stream` at `bits` a sample (8 or 16); throws
// Failure naming the path.
void Encode(const std::string& path, const wic::Session& com, const wic::Format& format, const minihost::Image& argb,
            int n, int bits, const Picture* like, IStream* stream) {
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> bag;
    HRESULT hr = com.factory()->CreateEncoder(format.container, nullptr, encoder.out());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.out(), bag.out());
    if (SUCCEEDED(hr)) SetOptions(format, bag.get());
    if (SUCCEEDED(hr)) hr = frame->Initialize(bag.get());
    if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(argb.width), static_cast<UINT>(argb.height));
    GUID wanted = PixelFormat(n, bits);
    GUID given = wanted;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&given);
    if (SUCCEEDED(hr) && bits == 16 && !IsEqualGUID(given, wanted)) {
        // An encoder without this 16-bit layout (wine's TIFF encoder has no
        // 16-bit grey; Windows' has): the 8-bit result as it is.
        const char* layout = n == 1 ? "grey" : n == 3 ? "RGB" : "RGBA";
        Tool().notice(path + ": the system's " + format.name + " encoder takes no 16-bit " + layout +
                      "; written in 8 bits");
        bits = 8;
        given = wanted = PixelFormat(n, bits);
        hr = frame->SetPixelFormat(&given);
    }
    if (FAILED(hr)) throw FileFailure(path, "cannot be written: " + Why(hr));
    if (n == 4 && IsEqualGUID(given, GUID_WICPixelFormat24bppBGR)) {
        // An encoder that keeps no alpha where the format could (wine's
        // BMP encoder: Windows writes a version 5 header with alpha).
        Tool().notice(path + ": the system's " + format.name + " encoder keeps no alpha; written without it");
        n = 3;
    } else if (!IsEqualGUID(given, wanted)) {
        throw FileFailure(path, std::string("cannot be written: the system's ") + format.name + " encoder takes no " +
                                    std::to_string(n) + "-channel " + std::to_string(bits) + "-bit pixels");
    }
    if (like != nullptr && !like->profile.empty()) {
        Com<IWICColorContext> profile;
        IWICColorContext* contexts[1] = {nullptr};
        bool kept = SUCCEEDED(com.factory()->CreateColorContext(profile.out())) &&
                    SUCCEEDED(profile->InitializeFromMemory(reinterpret_cast<const BYTE*>(like->profile.data()),
                                                            static_cast<UINT>(like->profile.size())));
        contexts[0] = profile.get();
        kept = kept && SUCCEEDED(frame->SetColorContexts(1, contexts));
        if (!kept) Tool().notice(path + ": the system's " + format.name + " encoder keeps no ICC profile; left out");
    }
    hr = bits == 16 ? WriteRows<uint16_t>(frame.get(), argb, n) : WriteRows<uint8_t>(frame.get(), argb, n);
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    if (FAILED(hr)) throw FileFailure(path, "cannot be written: " + Why(hr));
}

}  // namespace

void CheckImageFormat(const std::string& path, const WriteOptions& options) {
    CheckOptions(path, OutputFormat(path, nullptr), options);
}

// The output colour space is not asked for: the samples are sRGB, as read.
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  const WriteOptions& options) {
    const wic::Format& format = OutputFormat(path, like);
    if (options.lossless && !format.lossless)
        throw FileFailure(path, std::string("the ") + format.name + " format would change the colours; use PNG or TIFF",
                          kExitUsage);
    CheckOptions(path, format, options);
    const int n = ChannelsWritten(path, format, argb, channels);
    const int bits = BitsWritten(format, argb, like, options);
    const wic::Session com(path);
    Com<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    if (FAILED(hr)) throw FileFailure(path, "cannot be written: " + Why(hr));
    Encode(path, com, format, argb, n, bits, like, stream.get());
    STATSTG stat{};
    HGLOBAL memory = nullptr;
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream.get(), &memory);
    const void* bytes = SUCCEEDED(hr) ? GlobalLock(memory) : nullptr;
    if (bytes == nullptr) throw FileFailure(path, "cannot be written: " + Why(FAILED(hr) ? hr : E_OUTOFMEMORY));
    const std::unique_ptr<ImageTarget> target = Tool().open_target(path);
    target->Write(bytes, static_cast<size_t>(stat.cbSize.QuadPart));  // a failure is kept and reported by Commit
    GlobalUnlock(memory);
    target->Commit();
}

}  // namespace wicimages
}  // namespace ashgrade
