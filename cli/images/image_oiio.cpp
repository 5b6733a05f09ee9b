// Image files through OpenImageIO, built as a library of its own that the
// tool loads only when a command reads or writes an image file: the image
// library and the many codecs it links take longer to load than a raw
// stream takes to start. The tool's own functions it calls (notices, the
// size caps, output files) come in the table the tool hands over when it
// loads the library (image_library.h); nothing is resolved from the
// executable.
#include <unistd.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "images/bands.h"
#include "images/channels.h"
#include "images/colorspace_oiio.h"
#include "images/depth_oiio.h"
#include "images/file_header_oiio.h"
#include "images/float_output_oiio.h"
#include "images/frame_rate_oiio.h"
#include "images/image_io.h"
#include "images/image_library.h"
#include "images/sample_output_oiio.h"

namespace fs = std::filesystem;
using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace ashgrade {
namespace {

// The tool's services, handed over once at load, before any other call.
const ToolServices* g_tool = nullptr;
const ToolServices& Tool() { return *g_tool; }

// OpenImageIO keeps errors until asked; asking also keeps it from printing
// them itself at exit.
std::string InputError(ImageInput* in) {
    std::string why = in != nullptr ? in->geterror() : std::string();
    const std::string global = OIIO::geterror();
    if (why.empty()) why = global;
    return why.empty() ? "unknown error" : why;
}

// What can be told about a path before an image library looks at it.
void CheckReadable(const std::string& path) {
    if (path == "-") throw Failure(kExitUsage, "'-' is a raw stream: give its frame size with --raw WxH");
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw FileFailure(path, "no such file");
    if (fs::is_directory(status)) throw FileFailure(path, "is a folder, not an image file");
    std::FILE* f = Tool().open_file(path, "rb");
    if (f == nullptr) throw FileFailure(path, std::string("cannot be read: ") + std::strerror(errno));
    const int first = std::fgetc(f);
    std::fclose(f);
    if (first == EOF) throw FileFailure(path, "empty file, not an image");
}

// The library's wording names the file again; strip it so the line names it once.
std::string WithoutPath(std::string why, const std::string& path) {
    for (const std::string& p : {"\"" + path + "\"", path}) {
        for (size_t at; (at = why.find(p)) != std::string::npos;) why.erase(at, p.size());
    }
    while (!why.empty() && (why.front() == ':' || why.front() == ' ')) why.erase(0, 1);
    return why;
}

const char* LayoutName(int channels) {
    switch (channels) {
        case 1: return "grey";
        case 2: return "grey and alpha";
        case 3: return "RGB";
        default: return "RGBA";
    }
}

// Codecs' own messages are dropped while a file is read; the error they
// describe comes back through the library and is reported on one line.
class QuietCodecs {
public:
    QuietCodecs() : token_(Tool().silence_standard_error()) {}
    ~QuietCodecs() { Tool().restore_standard_error(token_); }

private:
    int token_;
};

// A file in memory for a codec that opens its output by path itself (SGI,
// HEIF, ...): its bytes then reach the target through the tool's writer,
// which sees every failed write, as for the codecs that take a stream.
struct MemoryOutput {
    int fd = -1;
    std::string path;
    MemoryOutput() { fd = Tool().memory_file(&path); }
    ~MemoryOutput() {
        if (fd >= 0) close(fd);
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;

    // Passes the bytes on; false when reading them back fails.
    bool CopyTo(ImageTarget& file) const {
        constexpr size_t kChunkBytes = size_t(4) << 20;
        std::vector<uint8_t> chunk(kChunkBytes);
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!file.Write(chunk.data(), static_cast<size_t>(n))) return true;  // the writer keeps the reason
            at += n;
        }
    }
};

bool MemoryFiles() {
    static const bool available = MemoryOutput().fd >= 0;
    return available;
}

// The image library's output stream onto the tool's writer.
class OutputProxy final : public OIIO::Filesystem::IOProxy {
public:
    explicit OutputProxy(ImageTarget& file) : IOProxy(file.target(), Write), file_(file) {}
    const char* proxytype() const override { return "ashgrade"; }
    size_t read(void*, size_t) override { return 0; }
    size_t pread(void*, size_t, int64_t) override { return 0; }
    size_t write(const void* data, size_t n) override {
        if (m_pos < 0 || !file_.WriteAt(data, n, static_cast<uint64_t>(m_pos))) return 0;
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pwrite(const void* data, size_t n, int64_t offset) override {
        return offset >= 0 && file_.WriteAt(data, n, static_cast<uint64_t>(offset)) ? n : 0;
    }
    size_t size() const override { return static_cast<size_t>(file_.size()); }

private:
    ImageTarget& file_;
};

}  // namespace

namespace oiio {

// In text_oiio.cpp.
bool MeasureLabel(const std::string& text, int size, LabelExtent* extent);
bool DrawLabel(minihost::Image& image, int x, int baseline, const std::string& text, int size, PF_Pixel ink,
               const LabelClip& clip);

namespace {

// The file opened for reading its stored channel values: no premultiplying
// of colour by alpha on the way in, none undone on the way out.
std::unique_ptr<ImageInput> OpenInput(const std::string& path) {
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<ImageInput> in = ImageInput::open(path, &config);
    if (!in) {
        const std::string why = InputError(nullptr);
        if (why.find("could not find a format reader") != std::string::npos)
            throw FileFailure(path, "not an image file of any format this build reads");
        throw FileFailure(path, "not an image file, or a corrupt one: " + WithoutPath(why, path));
    }
    return in;
}

// Which channels carry colour and alpha, settled from the header.
ChannelMap ColourChannels(const std::string& path, const ImageSpec& spec, bool exr, const std::string& channels) {
    if (spec.deep) throw FileFailure(path, "deep images are not supported");
    if (spec.depth > 1) throw FileFailure(path, "volume images are not supported");
    ChannelMap map;
    std::string names;
    for (const std::string& c : spec.channelnames) names += (names.empty() ? "" : ",") + c;
    if (!channels.empty()) {
        const std::string missing = FindNamedChannels(spec, channels, &map);
        if (!missing.empty())
            throw FileFailure(path, "--channels " + channels + ": no channel named '" + missing +
                                        "' (one to four names, comma-separated); the file has " + names);
    } else if (!FindChannels(spec, exr, &map)) {
        throw FileFailure(path, "unsupported channel layout: " + std::to_string(spec.nchannels) + " channels (" +
                                    names +
                                    "); colour is found by the channel names R, G, B and A (Y for grey), or "
                                    "by position in a file of one to four channels; --channels names others");
    }
    return map;
}

// Pages of a TIFF, frames of a GIF: counted up to kCountedImages, the reader
// left on the first. Moving to a GIF's frame decodes the frames before it,
// so the count stops early.
constexpr int kCountedImages = 16;
int CountImages(const std::string& path, ImageInput* in) {
    int subimages = 1;
    while (subimages < kCountedImages && in->seek_subimage(subimages, 0)) ++subimages;
    // Back to the first, also after a single image: the failed seek past it
    // leaves some readers (GIF's) on no image at all.
    if (!in->seek_subimage(0, 0))
        throw FileFailure(path, "cannot return to the first image: " + WithoutPath(InputError(in), path));
    InputError(in);  // the failed seek past the last one leaves an error
    return subimages;
}

// What the file's header says, carried with the picture for its output.
std::shared_ptr<FileHeader> HeaderOf(const ImageSpec& spec, const std::string& format, const SampleReading& how,
                                     const ChannelMap& map, bool keep_other_channels) {
    auto header = std::make_shared<FileHeader>();
    header->spec = spec;
    header->format = format;
    header->float_samples = spec.format.is_floating_point();
    for (const TypeDesc& t : spec.channelformats)
        header->float_samples = header->float_samples || t.is_floating_point();
    header->converted_from = how.from;
    header->extra = map.extra;
    if (keep_other_channels && !map.extra.empty())
        header->extra_samples.resize(static_cast<size_t>(spec.width) * spec.height * map.extra.size());
    return header;
}

// The pixels, a band of rows at a time, straight into the ARGB frame, so
// that reading needs little beyond the frame itself; other channels kept
// go into the header's samples.
void ReadPixels(const std::string& path, ImageInput* in, const ImageSpec& spec, const SampleReading& how,
                const ChannelMap& map, FileHeader* header, minihost::Image* argb) {
    const size_t ne = header->extra_samples.empty() ? 0 : map.extra.size();
    const int32_t band = RowsPerRead(spec, BandRowsOfBytes(uint64_t(spec.width) * spec.nchannels));
    const int k = map.layout;
    std::vector<uint8_t> samples(static_cast<size_t>(band) * spec.width * k);
    for (int32_t y0 = 0; y0 < spec.height; y0 += band) {
        const int32_t y1 = std::min(spec.height, y0 + band);
        float* extras = ne != 0 ? header->extra_samples.data() + static_cast<size_t>(y0) * spec.width * ne : nullptr;
        if (!ReadRowsAsSrgb8(in, how, map, y0, y1 - y0, samples.data(), extras) || in->has_error())
            throw FileFailure(path, "truncated or corrupt image: " + WithoutPath(InputError(in), path));
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* s = samples.data() + static_cast<size_t>(y - y0) * spec.width * k;
            PF_Pixel* d = argb->row(y);
            for (int32_t x = 0; x < spec.width; ++x, s += k) {
                const Rgba<uint8_t> c = FromChannels(s, k, uint8_t{255});
                d[x] = PF_Pixel{c.a, c.r, c.g, c.b};
            }
        }
    }
}

// What reading the picture took for granted, said once the codecs may speak
// again.
void SayHowItWasRead(const std::string& path, int subimages, const SampleReading& how, SampleDepth depth) {
    if (subimages > 1)
        Tool().notice(
            path + ": holds " +
            (subimages == kCountedImages ? std::to_string(kCountedImages) + " or more" : std::to_string(subimages)) +
            " images (pages or frames); only the first is rendered");
    if (how.encoding.converted || how.guessed) Tool().result_notice(path + ": taken as " + how.encoding.Describe());
    if (depth != SampleDepth::kUint8)
        Tool().notice(path + ": " + DepthName(depth) + " samples rounded to 8 bits for the look");
}

}  // namespace

Picture ReadPicture(const std::string& path, InputColorSpace colorspace, const std::string& channels,
                    bool keep_other_channels) {
    CheckReadable(path);
    auto quiet = std::make_unique<QuietCodecs>();
    std::unique_ptr<ImageInput> in = OpenInput(path);
    const ImageSpec spec = in->spec();
    const std::string format = in->format_name();
    const ChannelMap map = ColourChannels(path, spec, format == "openexr", channels);
    Tool().check_frame_size(path, spec.width, spec.height);
    const int subimages = CountImages(path, in.get());
    const SampleReading how = DecideEncoding(spec, format, colorspace);
    if (!how.refusal.empty()) throw FileFailure(path, how.refusal);

    Picture picture;
    picture.depth = DepthOf(spec);
    picture.encoding = how.encoding;
    picture.channels = map.layout;
    picture.format = format;
    StatedFrameRate(spec, &picture.rate_num, &picture.rate_den);
    if (const OIIO::ParamValue* icc = spec.find_attribute("ICCProfile"))
        picture.profile.assign(static_cast<const char*>(icc->data()), icc->type().size());
    std::shared_ptr<FileHeader> header = HeaderOf(spec, format, how, map, keep_other_channels);
    picture.argb = Tool().new_image(spec.width, spec.height);
    ReadPixels(path, in.get(), spec, how, map, header.get(), &picture.argb);
    picture.header = std::move(header);
    in->close();
    InputError(in.get());  // drop warnings the close may have left
    quiet.reset();
    SayHowItWasRead(path, subimages, how, picture.depth);
    return picture;
}

// The writer for a path, by its extension; a direct target without one
// takes the format of the picture it was made from, else PNG.
std::unique_ptr<ImageOutput> CreateOutput(const std::string& path, const Picture* like) {
    std::unique_ptr<ImageOutput> out = ImageOutput::create(path);
    if (!out && Tool().is_direct_target(path)) {
        OIIO::geterror();
        out = ImageOutput::create(like != nullptr && !like->format.empty() ? like->format : std::string("png"));
    }
    if (!out) {
        OIIO::geterror();
        throw FileFailure(path, "no image format is known for this file name's extension", kExitUsage);
    }
    if (!out->supports("ioproxy") && !MemoryFiles() && Tool().is_direct_target(path))
        throw FileFailure(path,
                          std::string("the ") + out->format_name() +
                              " format is written only into a regular file, not a device or a pipe",
                          kExitUsage);
    return out;
}

namespace {

// The compression names each format takes (a level may follow a colon:
// "zip:9", "jpeg:90"); formats not named here take none.
std::vector<std::string> Compressions(const std::string& format) {
    if (format == "tiff") return {"none", "lzw", "zip", "packbits", "jpeg"};
    if (format == "openexr") return {"none", "rle", "zip", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    if (format == "jpeg") return {"jpeg"};
    return {};
}

// Throws a usage Failure for a --depth or --compression the format does not hold.
void CheckOptions(const std::string& path, const std::string& format, const WriteOptions& options) {
    if (options.depth_given && !FormatHolds(format, options.depth))
        throw FileFailure(path,
                          std::string("--depth ") + DepthName(options.depth) + ": the " + format + " format holds " +
                              DepthsHeld(format),
                          kExitUsage);
    if (options.compression.empty()) return;
    const std::vector<std::string> names = Compressions(format);
    const std::string name = options.compression.substr(0, options.compression.find(':'));
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    throw FileFailure(path,
                      "--compression " + options.compression + ": the " + format + " format takes " +
                          (names.empty() ? std::string("no compression choice") +
                                               (format == "png" ? " (--png-compression sets its zlib level)" : "")
                                         : OIIO::Strutil::join(names, ", ")),
                      kExitUsage);
}

// The grey that the render left grey stays grey; otherwise colour is kept.
int ChannelsOut(const std::string& path, const std::string& format, const minihost::Image& argb, int channels,
                bool holds_alpha) {
    int n = channels;
    if ((n == 2 || n == 4) && !holds_alpha) {
        Tool().notice(path + ": the " + format + " format keeps no alpha; written without it");
        n -= 1;
    }
    if (n > 2) return n;
    for (int32_t y = 0; y < argb.height; ++y) {
        const PF_Pixel* p = argb.row(y);
        for (int32_t x = 0; x < argb.width; ++x) {
            if (p[x].red != p[x].green || p[x].red != p[x].blue) {
                Tool().notice(path + ": the grey input came out in colour; written as " + LayoutName(n + 2));
                return n + 2;
            }
        }
    }
    return n;
}

}  // namespace

void CheckImageFormat(const std::string& path, const WriteOptions& options) {
    CheckOptions(path, CreateOutput(path, nullptr)->format_name(), options);
}

void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  const WriteOptions& options) {
    std::unique_ptr<ImageOutput> out = CreateOutput(path, like);
    const std::string format = out->format_name();
    if (options.lossless && (format == "jpeg" || format == "webp" || format == "heif" || format == "gif"))
        throw FileFailure(path, "the " + format + " format would change the colours; use PNG or TIFF", kExitUsage);
    CheckOptions(path, format, options);
    const int n = ChannelsOut(path, format, argb, channels, out->supports("alpha") != 0);

    // The picture it was made from counts when the sizes agree (a contact
    // sheet is made from a picture, not of it).
    const Picture* own =
        like != nullptr && like->argb.width == argb.width && like->argb.height == argb.height ? like : nullptr;
    const SampleDepth depth = OutputDepth(format, own != nullptr ? own->depth : SampleDepth::kUint8, options);
    // A floating-point format gets samples in its own terms; another the
    // samples at its depth.
    std::unique_ptr<FloatOutput> floats;
    std::unique_ptr<SampleOutput> samples;
    if (IsFloatFormat(format)) {
        floats = std::make_unique<FloatOutput>(format, argb, n, like, depth, options.colorspace);
    } else {
        samples = std::make_unique<SampleOutput>(format, argb, n, own, depth, options.colorspace);
        const FileHeader* header = own != nullptr ? own->header.get() : nullptr;
        if (header != nullptr && !header->extra.empty()) {
            std::vector<std::string> names;
            for (int c : header->extra) names.push_back(header->spec.channel_name(c));
            Tool().notice(path + ": the " + format + " format keeps colour and alpha only; channels " +
                          OIIO::Strutil::join(names, ",") + " left out (EXR keeps them)");
        }
    }
    ImageSpec spec = floats ? floats->spec() : samples->spec();
    if (!options.compression.empty()) spec.attribute("compression", options.compression);
    // zlib's level, by the attribute's name in OpenImageIO 2.4 (which takes
    // no level from "compression" for PNG).
    if (format == "png")
        spec.attribute("png:compressionLevel", std::clamp(options.png_compression, 0, kMostPngCompression));
    // A frame of a movie or of a sequence keeps its rate where the format
    // holds one.
    if (own != nullptr) StampFrameRate(format, own->rate_num, own->rate_den, &spec);
    if (like != nullptr && !like->profile.empty())
        spec.attribute("ICCProfile", TypeDesc(TypeDesc::UINT8, static_cast<int>(like->profile.size())),
                       like->profile.data());

    const std::unique_ptr<ImageTarget> target = Tool().open_target(path);
    ImageTarget& file = *target;
    const bool proxied = out->supports("ioproxy") != 0;  // CreateOutput refused a direct target otherwise
    // The codec writes through the tool's writer, which sees the outcome of
    // every write: some codecs carry on after a failed write (PNG on a full
    // disk) and report success. A direct target gets the encoded file in one
    // piece, since codecs may go back to patch what they wrote.
    OutputProxy into_file(file);
    OIIO::Filesystem::IOVecOutput into_memory;
    if (proxied) out->set_ioproxy(file.direct() ? static_cast<OIIO::Filesystem::IOProxy*>(&into_memory) : &into_file);
    std::unique_ptr<MemoryOutput> memory;
    if (!proxied) memory = std::make_unique<MemoryOutput>();
    const bool in_memory = memory != nullptr && memory->fd >= 0;
    const std::string opened = proxied ? path : in_memory ? memory->path : file.temp_path();
    const bool written = out->open(opened, spec) &&
                         (floats ? floats->Write(out.get(), argb) : samples->Write(out.get(), argb)) && out->close();
    std::string why = written ? std::string() : out->geterror();
    if (why.empty()) why = floats ? floats->error() : samples->error();
    OIIO::geterror();
    // The writer goes before the streams it writes through: after a failure
    // it still closes its file when it is destroyed.
    out.reset();
    if (!written) {
        file.CheckWrites();  // the system's reason, where there is one, says most
        throw FileFailure(path, "cannot be written: " + WithoutPath(why.empty() ? "unknown error" : why, opened));
    }
    if (in_memory && !memory->CopyTo(file))
        throw FileFailure(
            path, std::string("cannot be written: reading the encoded image back failed: ") + std::strerror(errno));
    if (proxied && file.direct()) file.Write(into_memory.buffer().data(), into_memory.buffer().size());
    file.Commit();
    if (floats) Tool().notice(path + ": " + floats->converted());
    if (samples && !samples->converted().empty()) Tool().notice(path + ": " + samples->converted());
}

}  // namespace oiio
}  // namespace ashgrade

extern "C" PF_EXPORT const ashgrade::ImageLibrary* AshgradeImageLibrary(const ashgrade::ToolServices* tool) {
    static const ashgrade::ImageLibrary library{&ashgrade::oiio::ReadPicture,  &ashgrade::oiio::CheckImageFormat,
                                                &ashgrade::oiio::WritePicture, &ashgrade::oiio::MeasureLabel,
                                                &ashgrade::oiio::DrawLabel,    &ashgrade::oiio::ConfigureColour};
    ashgrade::g_tool = tool;
    return &library;
}
