// What a container holds. FFmpeg's muxers answer avformat_query_codec for
// the codecs they know by tag (QuickTime, MP4, Matroska); its MXF muxer
// answers nothing and refuses the rest only in its header or at the first
// packet, so what it holds is said here, as found by writing each with
// FFmpeg 5.1: MPEG-2, DV, DNxHD/DNxHR, JPEG 2000, H.264 and ProRes (its
// profile set) video at the standard frame rates, 16- or 24-bit PCM at
// 48000 Hz (big-endian PCM as its little-endian twin), and no data or
// subtitle streams.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "movies/movie_containers_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

bool IsMxf(const AVOutputFormat* format) { return std::strncmp(format->name, "mxf", 3) == 0; }

constexpr std::array<AVCodecID, 6> kMxfVideo{AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_DNXHD,
                                             AV_CODEC_ID_JPEG2000,   AV_CODEC_ID_H264,    AV_CODEC_ID_PRORES};
constexpr int kMxfSampleRate = 48000;

// The frame rates an MXF file's content packages come at (whole ones and
// their NTSC 1000/1001 forms).
constexpr std::array<int, 12> kMxfRates{24, 25, 30, 48, 50, 60, 72, 75, 90, 96, 100, 120};
constexpr std::array<int, 8> kMxfNtscRates{24, 30, 48, 60, 72, 90, 96, 120};

std::string What(AVMediaType type, AVCodecID id) {
    const char* kind = av_get_media_type_string(type);
    return std::string(avcodec_get_name(id)) + " " + (kind != nullptr ? kind : "stream");
}

}  // namespace

AVCodecID HeldAs(const AVOutputFormat* format, AVCodecID id) {
    if (!IsMxf(format)) return id;
    if (id == AV_CODEC_ID_PCM_S16BE) return AV_CODEC_ID_PCM_S16LE;
    if (id == AV_CODEC_ID_PCM_S24BE) return AV_CODEC_ID_PCM_S24LE;
    return id;
}

std::string Unheld(const AVOutputFormat* format, AVMediaType type, AVCodecID id, int sample_rate) {
    if (avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 0) return What(type, id);
    if (!IsMxf(format)) return "";
    if (type == AVMEDIA_TYPE_VIDEO)
        return std::find(kMxfVideo.begin(), kMxfVideo.end(), id) != kMxfVideo.end() ? "" : What(type, id);
    if (type != AVMEDIA_TYPE_AUDIO) return What(type, id);
    const AVCodecID held = HeldAs(format, id);
    if (held != AV_CODEC_ID_PCM_S16LE && held != AV_CODEC_ID_PCM_S24LE)
        return What(type, id) + "; it holds 16- or 24-bit PCM audio only";
    if (sample_rate != kMxfSampleRate)
        return What(type, id) + " at " + std::to_string(sample_rate) + " Hz; it holds audio at " +
               std::to_string(kMxfSampleRate) + " Hz only";
    return "";
}

std::string UnheldRate(const AVOutputFormat* format, AVRational rate) {
    if (!IsMxf(format)) return "";
    const auto whole = [&](int r) { return av_cmp_q(rate, AVRational{r, 1}) == 0; };
    const auto ntsc = [&](int r) { return av_cmp_q(rate, AVRational{r * 1000, 1001}) == 0; };
    if (std::any_of(kMxfRates.begin(), kMxfRates.end(), whole) ||
        std::any_of(kMxfNtscRates.begin(), kMxfNtscRates.end(), ntsc))
        return "";
    int num = 0, den = 1;
    av_reduce(&num, &den, rate.num, rate.den, INT32_MAX);
    return "video at " + std::to_string(num) + (den != 1 ? "/" + std::to_string(den) : "") +
           " fps; it holds 23.976, 24, 25, 29.97, 30, 50, 59.94 and 60 fps and a few higher rates only";
}

int SwappedBytes(AVCodecID id, AVCodecID held) {
    if (id == held) return 0;
    return id == AV_CODEC_ID_PCM_S16BE ? 2 : id == AV_CODEC_ID_PCM_S24BE ? 3 : 0;
}

bool SwapSamples(AVPacket* packet, int width) {
    if (av_packet_make_writable(packet) < 0) return false;
    uint8_t* data = packet->data;
    for (int at = 0; at + width <= packet->size; at += width) std::reverse(data + at, data + at + width);
    return true;
}

bool TimedInFrames(const AVOutputFormat* format) { return IsMxf(format); }

std::string ContainerFor(AVCodecID id) {
    std::string found;
    for (const char* name : {"mov", "matroska"}) {
        const AVOutputFormat* f = av_guess_format(name, nullptr, nullptr);
        if (f == nullptr || avformat_query_codec(f, id, FF_COMPLIANCE_NORMAL) != 1) continue;
        found += std::string(found.empty() ? "" : ", ") + (std::strcmp(name, "mov") == 0 ? ".mov" : ".mkv");
    }
    return found;
}

}  // namespace movies
}  // namespace ashgrade
