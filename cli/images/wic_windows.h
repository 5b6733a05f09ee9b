// What the image files of the Windows build share: a COM session on the
// calling thread, the imaging factory, the formats by name and extension,
// and the system's errors in words. Part of the Windows image backend
// (image_wic_windows.cpp), which the tool links in.
#pragma once

// windows.h first: the codec header takes its types from it.
#include <windows.h>

#include <wincodec.h>

#include <string>

#include "images/image_library.h"

namespace ashgrade {
namespace wic {

// The tool's services, handed over once, before any other call.
void SetTool(const ToolServices* tool);
const ToolServices& Tool();

// An owned COM interface pointer, released when it goes.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() { Reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() {
        Reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// COM joined for the lifetime of the object on the calling thread (every
// reader and writer thread of a sequence makes its own), with the imaging
// factory. Throws Failure naming `path` when neither can be had.
class Session {
public:
    explicit Session(const std::string& path);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    IWICImagingFactory* factory() const { return factory_.get(); }

private:
    bool joined_ = false;
    Com<IWICImagingFactory> factory_;
};

// A failed call in words: the system's message where it has one, and the code.
std::string Why(HRESULT hr);

// The formats this build writes, and the name a picture keeps of the one it
// was read from ("png", as the Linux build names them too).
struct Format {
    const char* name;
    GUID container;
    bool alpha;     // keeps an alpha channel
    bool lossless;  // keeps every pixel as it is
};

// The format a file name's extension asks for; null when none is known.
const Format* FormatForPath(const std::string& path);
// The format by its name or its container; null when it is not one of the written formats.
const Format* FormatNamed(const std::string& name);
const Format* FormatOfContainer(const GUID& container);

// A format other builds read and write that this one does not, by the
// file's first bytes (`head`, may be empty) or else its extension: "EXR"
// for an OpenEXR file or a.exr, "DPX" for a DPX file or a.dpx; empty for
// any other.
std::string OtherBuildsFormat(const std::string& path, const std::string& head = "");

constexpr const char kWrittenFormats[] = "PNG, JPEG, TIFF and BMP";

// Why a file of another build's format ("EXR") is refused.
std::string Refusal(const std::string& format);

}  // namespace wic
}  // namespace ashgrade
