// A movie described for `info`: its container, duration and metadata, and
// each stream's kind, codec, profile, size, rate, frames, timecode and
// colour tags, as text or as JSON.
extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <vector>

#include "base/json_text.h"
#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// FFmpeg's name lookups return null for a value they have no name for, and a null must not reach
// the string building below.
const char* Or(const char* s, const char* fallback) { return s != nullptr ? s : fallback; }

// One stream's facts as (key, value, is-text) triples.
using Fact = std::pair<std::string, std::string>;
// Each value is stored ready for JSON: text already quoted by JsonText, numbers bare. The pair
// holds no type, so a leading quote is what marks a value as text when Describe prints it. `path`
// is needed only for TimingOf, which may read the movie through again.
std::vector<Fact> StreamFacts(const std::string& path, const AVFormatContext& in, const AVStream* st, bool json) {
    const AVCodecParameters* p = st->codecpar;
    std::vector<Fact> f;
    f.emplace_back("kind", JsonText(Or(av_get_media_type_string(p->codec_type), "unknown")));
    f.emplace_back("codec", JsonText(avcodec_get_name(p->codec_id)));
    // A profile without a name adds no fact, so the key is absent rather than "unknown".
    if (const char* profile = avcodec_profile_name(p->codec_id, p->profile))
        f.emplace_back("profile", JsonText(profile));
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
        f.emplace_back("width", std::to_string(p->width));
        f.emplace_back("height", std::to_string(p->height));
        f.emplace_back("pixel_format",
                       JsonText(Or(av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format)), "unknown")));
        char rate[64];
        // Kept as a fraction, so an NTSC rate reads exactly, as 24000/1001.
        std::snprintf(rate, sizeof rate, "%d/%d", st->avg_frame_rate.num, st->avg_frame_rate.den);
        // A variable rate said so, with its average (a Matroska file's stated
        // rate is its default frame length, which frames need not keep).
        const VideoTiming timing =
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ? VideoTiming() : TimingOf(path, in, st->index);
        // Only the text form replaces the fraction; JSON keeps it and gets the mode and average
        // under keys of their own. An attached picture has the default timing, so it counts as
        // constant and costs no read of the file.
        if (timing.variable && !json) std::snprintf(rate, sizeof rate, "variable, average %.4g fps", timing.average);
        f.emplace_back("frame_rate", JsonText(rate));
        if (json) {
            f.emplace_back("frame_rate_mode", JsonText(timing.variable ? "variable" : "constant"));
            if (timing.variable) {
                // The buffer can be reused because the facts hold their own strings. The average
                // goes in unquoted, as a JSON number of four significant digits: 23.976 becomes
                // 23.98.
                std::snprintf(rate, sizeof rate, "%.4g", timing.average);
                f.emplace_back("average_frame_rate", rate);
            }
        }
        f.emplace_back("color_matrix", JsonText(Or(av_color_space_name(p->color_space), "unknown")));
        f.emplace_back("color_range", JsonText(Or(av_color_range_name(p->color_range), "unknown")));
        f.emplace_back("color_primaries", JsonText(Or(av_color_primaries_name(p->color_primaries), "unknown")));
        f.emplace_back("color_transfer", JsonText(Or(av_color_transfer_name(p->color_trc), "unknown")));
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        f.emplace_back("sample_rate", std::to_string(p->sample_rate));
        f.emplace_back("channels", std::to_string(p->ch_layout.nb_channels));
    }
    // FFmpeg leaves the count at 0 where it is unknown, so the fact is left out then.
    if (st->nb_frames > 0) f.emplace_back("frames", std::to_string(st->nb_frames));
    if (const AVDictionaryEntry* tc = av_dict_get(st->metadata, "timecode", nullptr, 0))
        f.emplace_back("timecode", JsonText(tc->value));
    return f;
}

}  // namespace

std::string Describe(const std::string& path, bool json) {
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) throw FileFailure(path, "cannot be read as a movie: " + ErrorText(err));
    // Ownership starts only after a successful open, since avformat_open_input frees the context
    // itself when it fails. From here every return or throw closes the input.
    std::unique_ptr<AVFormatContext, FormatCloser> in(raw);
    // Some containers state little in their header; this reads packets to fill in the codec
    // parameters and rates that StreamFacts reports.
    err = avformat_find_stream_info(raw, nullptr);
    if (err < 0) throw FileFailure(path, "cannot be read as a movie: " + ErrorText(err));
    char seconds[32];
    // The duration counts microseconds, so 10500000 prints as 10.500. An unknown duration is a
    // negative value and prints as 0.000.
    std::snprintf(seconds, sizeof seconds, "%.3f", raw->duration > 0 ? raw->duration / double(AV_TIME_BASE) : 0.0);
    std::string out;
    if (json) {
        out = "{\"file\": " + JsonText(path) + ", \"container\": " + JsonText(raw->iformat->name) +
              ", \"duration_seconds\": " + seconds + ", \"metadata\": {";
        const AVDictionaryEntry* e = nullptr;
        // Passing the previous entry back resumes the walk after it, and null ends it.
        for (bool first = true; (e = av_dict_get(raw->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr;
             first = false)
            out += std::string(first ? "" : ", ") + JsonText(e->key) + ": " + JsonText(e->value);
        out += "}, \"streams\": [";
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            out += i == 0 ? "{" : ", {";
            out += "\"index\": " + std::to_string(i);
            for (const Fact& f : StreamFacts(path, *raw, raw->streams[i], json))
                out += ", " + JsonText(f.first) + ": " + f.second;
            out += "}";
        }
        return out + "]}\n";
    }
    out = path + ": " + raw->iformat->name + ", " + seconds + " s\n";
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(raw->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        out += std::string("  ") + e->key + ": " + e->value + "\n";
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        out += "  stream #" + std::to_string(i) + ":";
        for (const Fact& f : StreamFacts(path, *raw, raw->streams[i], json)) {
            std::string v = f.second;
            // Strips the quotes JsonText put around text; bare numbers pass unchanged, and any
            // escapes inside the text stay.
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            out += " " + f.first + " " + v + ",";
        }
        // Replaces the comma after the last fact. There is always one, as every stream has at
        // least its kind and codec.
        out.back() = '\n';
    }
    return out;
}

}  // namespace movies
}  // namespace ashgrade
