/*
 * Gives the Windows image backend its shared base: the pointer to the tool's services, a
 * per-thread COM session that owns the imaging factory, error codes put into words, and lookups in
 * static tables from names, containers and extensions to formats. The lookups touch neither COM
 * nor the tool's services, so they work before a Session exists. SetTool has to run before Tool,
 * which dereferences the stored pointer without a check.
 */
#include "images/wic_windows.h"

#include <cstdio>

#include "base/failure.h"

namespace ashgrade {
namespace wic {

namespace {
const ToolServices* g_tool = nullptr;
}  // namespace

// Keeps the pointer, not a copy, so the services must outlive every later use of Tool.
void SetTool(const ToolServices* tool) { g_tool = tool; }
const ToolServices& Tool() { return *g_tool; }

std::string Refusal(const std::string& format) {
    return format + " files are not read or written by the Windows build of ashgrade (it reads and writes " +
           kWrittenFormats + "); the Linux tool reads and writes " + format;
}

Session::Session(const std::string& path) {
    // Joining the multithreaded apartment: the readers and writers are the
    // tool's own threads, with no window or message loop. A thread already
    // in another apartment is used as it is.
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE, for a thread that had already joined, counts as success too and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE adds no reference, so joined_ stays false and nothing is
    // undone later.
    joined_ = SUCCEEDED(joined);
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE)
        throw FileFailure(path, "the system's image codecs cannot be started: " + Why(joined));
    const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICImagingFactory, reinterpret_cast<void**>(factory_.out()));
    if (FAILED(made)) {
        // The destructor does not run when the constructor throws, so the join is undone here.
        if (joined_) CoUninitialize();
        throw FileFailure(path,
                          "the system's image codecs (Windows Imaging Component) cannot be started: " + Why(made));
    }
}

Session::~Session() {
    // Members are destroyed only after this body, so the factory is released by hand while COM is
    // still up.
    factory_.Reset();
    if (joined_) CoUninitialize();
}

namespace {

// The imaging component's own codes, which not every system has words for.
struct Code {
    HRESULT hr;
    const char* words;
};
const Code kCodes[] = {
    {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "unknown image format"},
    {WINCODEC_ERR_BADIMAGE, "bad image data"},
    {WINCODEC_ERR_BADHEADER, "bad header"},
    {WINCODEC_ERR_FRAMEMISSING, "no image in the file"},
    {WINCODEC_ERR_STREAMREAD, "the data ends early"},
    {WINCODEC_ERR_BADSTREAMDATA, "bad data"},
    {WINCODEC_ERR_COMPONENTNOTFOUND, "no codec for this format"},
    {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "unsupported pixel format"},
    {WINCODEC_ERR_UNSUPPORTEDOPERATION, "unsupported operation"},
    {E_OUTOFMEMORY, "out of memory"},
};

}  // namespace

std::string Why(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    // With ALLOCATE_BUFFER the system stores its own buffer's address here, to be freed with
    // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and line break, which would split the sentence they are
    // put into.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    // The table is only a fallback: once words is filled, by the system or by a match, no entry
    // replaces it. Without either, the result reads "error 0x...".
    for (const Code& c : kCodes)
        if (words.empty() && c.hr == hr) words = c.words;
    return words.empty() ? std::string("error ") + code : words + " (" + code + ")";
}

namespace {

const Format kFormats[] = {
    {"png", GUID_ContainerFormatPng, true, true},
    {"jpeg", GUID_ContainerFormatJpeg, false, false},
    {"tiff", GUID_ContainerFormatTiff, true, true},
    {"bmp", GUID_ContainerFormatBmp, true, true},
};

struct Extension {
    const char* extension;
    const char* format;
};
// Each format here must be a name in kFormats, or FormatForPath returns null for that extension.
const Extension kExtensions[] = {{"png", "png"},  {"jpg", "jpeg"},  {"jpeg", "jpeg"}, {"jpe", "jpeg"},
                                 {"tif", "tiff"}, {"tiff", "tiff"}, {"bmp", "bmp"},   {"dib", "bmp"}};

std::string LowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "v1.2/shot" has no extension, while
    // "v1.2/shot.TIF" gives "tif".
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

}  // namespace

const Format* FormatNamed(const std::string& name) {
    for (const Format& f : kFormats)
        if (name == f.name) return &f;
    return nullptr;
}

const Format* FormatOfContainer(const GUID& container) {
    for (const Format& f : kFormats)
        if (IsEqualGUID(container, f.container)) return &f;
    return nullptr;
}

const Format* FormatForPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    for (const Extension& e : kExtensions)
        if (ext == e.extension) return FormatNamed(e.format);
    return nullptr;
}

std::string OtherBuildsFormat(const std::string& path, const std::string& head) {
    if (head.compare(0, 4, "\x76\x2f\x31\x01") == 0) return "EXR";
    if (head.compare(0, 4, "SDPX") == 0 || head.compare(0, 4, "XPDS") == 0) return "DPX";
    // Once any bytes are given they decide alone: a file named a.exr with other leading bytes
    // gives "". A head shorter than four bytes matches neither signature.
    if (!head.empty()) return "";
    const std::string ext = LowerExtension(path);
    if (ext == "exr" || ext == "sxr") return "EXR";
    if (ext == "dpx") return "DPX";
    return "";
}

}  // namespace wic
}  // namespace ashgrade
