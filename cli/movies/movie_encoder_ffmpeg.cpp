// The output's video encoder: by default the input's own codec, profile,
// pixel format and tags at a quality that loses nothing visible (lossless
// where the input was); --codec, --crf and --encoder-options choose others.
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cctype>

#include "movies/movie_encoder_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// Constant-rate factors that keep a grade visually lossless where the
// input's codec has no fixed quality of its own.
constexpr int kX264Crf = 16;
constexpr int kX265Crf = 18;

// The encoder for a codec: the one this project prefers where FFmpeg has
// several (ProRes by its profiles, H.264 and HEVC by x264 and x265).
const AVCodec* EncoderFor(AVCodecID id) {
    const char* preferred = id == AV_CODEC_ID_PRORES ? "prores_ks"
                            : id == AV_CODEC_ID_H264 ? "libx264"
                            : id == AV_CODEC_ID_HEVC ? "libx265"
                                                     : nullptr;
    const AVCodec* c = preferred != nullptr ? avcodec_find_encoder_by_name(preferred) : nullptr;
    return c != nullptr ? c : avcodec_find_encoder(id);
}

// x264's name for an H.264 profile FFmpeg names ("High 4:2:2" -> "high422").
std::string X264Profile(int profile) {
    const char* name = avcodec_profile_name(AV_CODEC_ID_H264, profile);
    if (name == nullptr) return "";
    std::string s;
    for (const char* p = name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) s += static_cast<char>(std::tolower(*p));
    if (s == "constrainedbaseline") return "baseline";
    if (s == "high444predictive" || s == "high444intra") return "high444";
    if (s == "high10intra") return "high10";
    if (s == "high422intra") return "high422";
    return s;
}

bool HasOption(const AVCodec* codec, const char* name) {
    return codec->priv_class != nullptr && av_opt_find(const_cast<const AVClass**>(&codec->priv_class), name, nullptr,
                                                       0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace

const AVCodec* ChooseEncoder(const std::string& target, const AVCodecParameters* like, const std::string& codec) {
    if (!codec.empty()) {
        const AVCodec* c = avcodec_find_encoder_by_name(codec.c_str());
        if (c == nullptr) {
            const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
            if (d != nullptr) c = EncoderFor(d->id);
        }
        if (c == nullptr || c->type != AVMEDIA_TYPE_VIDEO)
            throw Failure(kExitUsage, "--codec " + codec + ": no video encoder of that name in this build");
        return c;
    }
    if (like == nullptr) return nullptr;  // the container's choice (DefaultEncoder)
    const AVCodec* c = EncoderFor(like->codec_id);
    if (c == nullptr)
        throw FileFailure(target, std::string("this build has no encoder for the input's ") +
                                      avcodec_get_name(like->codec_id) + " video; choose one with --codec");
    return c;
}

const AVCodec* DefaultEncoder(const AVOutputFormat* container) {
    // Frames of stills: ProRes 422 HQ where the container is the
    // editors' (QuickTime, MXF), H.264 in MP4, lossless FFV1 elsewhere.
    const std::string name = container->name;
    if (name == "mov" || name == "mxf") return avcodec_find_encoder_by_name("prores_ks");
    if (name == "mp4") return avcodec_find_encoder_by_name("libx264");
    return avcodec_find_encoder(AV_CODEC_ID_FFV1);
}

AVPixelFormat ChoosePixelFormat(const AVCodec* codec, AVPixelFormat wanted, bool alpha) {
    const AVPixelFormat* list = codec->pix_fmts;
    if (list == nullptr) return wanted;
    for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == wanted) return wanted;
    return avcodec_find_best_pix_fmt_of_list(list, wanted, alpha ? 1 : 0, nullptr);
}

void SetEncoderOptions(const AVCodec* codec, const AVCodecParameters* like, const MovieWriteOptions& options,
                       AVCodecContext* enc, AVDictionary** dict) {
    const std::string name = codec->name;
    const bool same = like != nullptr && like->codec_id == codec->id;
    if (name == "prores_ks") {
        // The input's profile; a picture of stills: 4444 with alpha, else HQ.
        int profile = same && like->profile >= 0 ? like->profile : (enc->pix_fmt == AV_PIX_FMT_YUVA444P10 ? 4 : 3);
        av_dict_set_int(dict, "profile", profile, 0);
    } else if (name == "dnxhd") {
        if (same && like->profile >= 0) av_dict_set_int(dict, "profile", like->profile, 0);
        if (same && like->bit_rate > 0) enc->bit_rate = like->bit_rate;
    } else if (name == "libx264") {
        av_dict_set_int(dict, "crf", kX264Crf, 0);
        const std::string profile = same ? X264Profile(like->profile) : "";
        if (!profile.empty()) av_dict_set(dict, "profile", profile.c_str(), 0);
    } else if (name == "libx265") {
        av_dict_set_int(dict, "crf", kX265Crf, 0);
        av_dict_set(dict, "x265-params", "log-level=error", 0);  // its banner stays off standard error
    } else if (name == "ffv1") {
        av_dict_set_int(dict, "level", 3, 0);
    } else if (same && like->bit_rate > 0) {
        enc->bit_rate = like->bit_rate;
    }
    if (options.crf >= 0) {
        if (!HasOption(codec, "crf"))
            throw Failure(kExitUsage, "--crf " + std::to_string(options.crf) + ": the " + name +
                                          " encoder has no constant-rate factor; give its own options with "
                                          "--encoder-options");
        av_dict_set_int(dict, "crf", options.crf, 0);
    }
    if (!options.encoder_options.empty()) {
        const int err = av_dict_parse_string(dict, options.encoder_options.c_str(), "=", ":", 0);
        if (err < 0)
            throw Failure(kExitUsage, "--encoder-options " + options.encoder_options +
                                          ": not a list of key=value pairs joined by ':'");
    }
}

void NoteProfile(AVCodecContext* enc) {
    // prores_ks numbers its profiles as FFmpeg's ProRes profiles (proxy 0
    // to 4444 XQ 5) and leaves the context's own unset.
    int64_t profile = -1;
    if (enc->profile == FF_PROFILE_UNKNOWN && enc->codec->id == AV_CODEC_ID_PRORES && enc->priv_data != nullptr &&
        av_opt_get_int(enc->priv_data, "profile", 0, &profile) >= 0 && profile >= FF_PROFILE_PRORES_PROXY &&
        profile <= FF_PROFILE_PRORES_XQ)
        enc->profile = static_cast<int>(profile);
}

}  // namespace movies
}  // namespace ashgrade
