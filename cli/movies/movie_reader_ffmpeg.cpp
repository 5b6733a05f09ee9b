// Reading a movie: its video stream decoded frame by frame (the decoder's
// own threads at work) and converted to 8-bit ARGB, several frames ahead
// of the one handed out, each on a thread of its own (movie_ahead.h); the
// packets of the other streams kept for a writer to copy.
extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <vector>

#include "movies/movie_ahead.h"
#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {

void Input::Keep(Packet packet) {
    std::lock_guard<std::mutex> lock(mutex);
    if (copied) others.push_back(std::move(packet));
}

std::deque<Packet> Input::Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::deque<Packet> taken;
    taken.swap(others);
    return taken;
}

namespace {

// Rates beyond this are no movie's: a header that claims one is refused.
constexpr double kMostFramesPerSecond = 1000.0;

// The length in seconds that the file states for the video stream itself
// (not the container's, which a longer audio may set), or -1: Matroska's
// DURATION tag, written per track at the end of a run and kept by a cut,
// else the stream's duration when the demuxer read it from the file rather
// than guessing it from the bit rate or measuring it from the last packets.
// Where nothing states it, a clip with no frame count is taken as it ends.
double StatedSeconds(const AVFormatContext& format, const AVStream& st, double* origin) {
    *origin = 0.0;
    if (const AVDictionaryEntry* tag = av_dict_get(st.metadata, "DURATION", nullptr, 0)) {
        int hours = 0, minutes = 0;
        double seconds = 0.0;
        char end = 0;
        if (std::sscanf(tag->value, "%d:%d:%lf%c", &hours, &minutes, &seconds, &end) == 3 && hours >= 0 &&
            minutes >= 0 && seconds >= 0.0)
            return hours * 3600.0 + minutes * 60.0 + seconds;
        return -1.0;
    }
    if (format.duration_estimation_method != AVFMT_DURATION_FROM_STREAM || st.duration <= 0) return -1.0;
    if (st.start_time != AV_NOPTS_VALUE) *origin = st.start_time * av_q2d(st.time_base);
    return st.duration * av_q2d(st.time_base);
}

std::string RateText(AVRational r) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g fps", av_q2d(r));
    return text;
}

class Reader final : public MovieReader {
public:
    explicit Reader(const std::string& path);
    const MovieFormat& format() const override { return format_; }
    bool Read(minihost::Image& argb, MovieTime* time) override;
    const std::shared_ptr<Input>& input() const { return input_; }

private:
    // A conversion's own, for the pictures of one pixel format.
    using Slot = std::unique_ptr<ToArgb>;

    void Open();
    AvFrame Decode();
    void Timed(const AVFrame& frame);
    void CheckLength() const;
    void StartConversion(AvFrame decoded);
    void Convert(Slot& slot, const AVFrame& frame, minihost::Image& argb) const;
    [[noreturn]] void Corrupt(const std::string& why) const;

    std::shared_ptr<Input> input_ = std::make_shared<Input>();
    std::unique_ptr<AVCodecContext, CodecFreer> decoder_;
    MovieFormat format_;
    Packet packet_{av_packet_alloc()};
    int64_t decoded_ = 0;  // frames decoded so far
    double frame_seconds_ = 0.0;
    double stated_seconds_ = -1.0;  // the video's length as the file states it, or -1
    double origin_ = 0.0;           // the time that length is counted from
    double ended_at_ = -1.0;        // where the latest frame decoded ends, or -1 while none is timed
    bool flushed_ = false;
    bool ended_ = false;                  // every frame is decoded
    std::exception_ptr fault_;            // what ended the decoding early, thrown after the frames before it
    std::vector<minihost::Image> spare_;  // buffers for the conversions, back from the caller
    std::vector<Slot> slots_ = std::vector<Slot>(ConversionsAtOnce());
    // A frame converted, with its time in the movie.
    struct Converted {
        minihost::Image argb;
        MovieTime time;
    };
    Ahead<Converted> ahead_{slots_.size()};  // last: its work uses the members above
};

Reader::Reader(const std::string& path) {
    input_->path = path;
    if (!packet_) throw std::bad_alloc();
    Open();
}

void Reader::Open() {
    const std::string& path = input_->path;
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) throw FileFailure(path, "cannot be read as a movie: " + ErrorText(err));
    input_->format.reset(raw);
    err = avformat_find_stream_info(raw, nullptr);
    if (err < 0) throw FileFailure(path, "cannot be read as a movie: " + ErrorText(err));
    const AVCodec* codec = nullptr;
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video == AVERROR_STREAM_NOT_FOUND) throw FileFailure(path, "has no video stream");
    if (video < 0 || codec == nullptr) {
        int v = -1;
        for (unsigned i = 0; i < raw->nb_streams; ++i)
            if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) v = static_cast<int>(i);
        const char* name = v >= 0 ? avcodec_get_name(raw->streams[v]->codecpar->codec_id) : "?";
        throw FileFailure(path, std::string("its video codec (") + name + ") is not one this build can decode");
    }
    input_->video = video;
    AVStream* st = raw->streams[video];
    const AVCodecParameters* par = st->codecpar;
    if (par->width <= 0 || par->height <= 0)
        throw FileFailure(path, "its video stream states an impossible size " + std::to_string(par->width) + "x" +
                                    std::to_string(par->height));
    Tool().check_frame_size(path, par->width, par->height);
    AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > kMostFramesPerSecond)
        throw FileFailure(path, "its video stream states an impossible frame rate " + std::to_string(rate.num) + "/" +
                                    std::to_string(rate.den));
    if (st->nb_frames < 0 || st->nb_frames > int64_t(kMostFramesPerSecond * 86400 * 7))
        throw FileFailure(path, "its video stream states an impossible frame count " + std::to_string(st->nb_frames));

    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    err = avcodec_parameters_to_context(decoder_.get(), par);
    if (err >= 0) {
        // A decoder that decodes whole frames on threads of its own decodes
        // as many at once as are converted: decoding is a small part of a
        // run, and every frame thread holds frames and delays the first
        // (70-130 ms for 1080p ProRes on 16 threads, 8-15 ms on 4). One
        // that splits a frame takes as many threads as the machine has.
        const bool frames = (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
        decoder_->thread_count = frames ? static_cast<int>(ConversionsAtOnce()) : 0;
        decoder_->pkt_timebase = st->time_base;
        err = avcodec_open2(decoder_.get(), codec, nullptr);
    }
    if (err < 0)
        throw FileFailure(path, std::string("its ") + codec->name + " video cannot be decoded: " + ErrorText(err));

    input_->colour =
        ColourOf(static_cast<AVPixelFormat>(par->format), par->color_space, par->color_range, par->width, par->height);
    if (input_->colour.guessed_matrix)
        Tool().result_notice(path + ": no colour matrix tagged; read as " +
                             (input_->colour.matrix == AVCOL_SPC_BT709 ? "BT.709" : "BT.601") + " by its size (" +
                             std::to_string(par->width) + "x" + std::to_string(par->height) + "), as players read it");
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    format_.width = par->width;
    format_.height = par->height;
    format_.frames = st->nb_frames > 0 ? st->nb_frames : -1;
    const double seconds = st->duration > 0    ? st->duration * av_q2d(st->time_base)
                           : raw->duration > 0 ? raw->duration / double(AV_TIME_BASE)
                                               : -1.0;
    format_.estimated_frames = format_.frames > 0 ? format_.frames
                               : seconds > 0      ? static_cast<int64_t>(seconds * av_q2d(rate) + 0.5)
                                                  : -1;
    frame_seconds_ = 1.0 / av_q2d(rate);
    if (format_.frames <= 0) stated_seconds_ = StatedSeconds(*raw, *st, &origin_);
    format_.rate_num = rate.num;
    format_.rate_den = rate.den;
    format_.alpha = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    format_.bits = d != nullptr ? d->comp[0].depth : 8;
    const char* profile = avcodec_profile_name(par->codec_id, par->profile);
    format_.description = std::string(avcodec_get_name(par->codec_id)) +
                          (profile != nullptr ? std::string(" (") + profile + ")" : "") + ", " +
                          (d != nullptr ? d->name : "?") + ", " + ColourName(input_->colour) + ", " +
                          std::to_string(par->width) + "x" + std::to_string(par->height) + ", " + RateText(rate);
}

void Reader::Corrupt(const std::string& why) const {
    throw FileFailure(input_->path, "truncated or corrupt at frame " + std::to_string(decoded_ + 1) + " (" +
                                        std::to_string(decoded_) + " decoded before it): " + why);
}

// The next frame decoded; null at the end of the stream. Throws Failure
// for a truncated or corrupt movie.
AvFrame Reader::Decode() {
    AvFrame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    for (;;) {
        int err = avcodec_receive_frame(decoder_.get(), frame.get());
        if (err >= 0) {
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
                Corrupt("the decoder found damaged data");
            if (frame->width != format_.width || frame->height != format_.height)
                Corrupt("the picture size changes to " + std::to_string(frame->width) + "x" +
                        std::to_string(frame->height));
            ++decoded_;
            Timed(*frame);
            return frame;
        }
        if (err == AVERROR_EOF) {
            std::lock_guard<std::mutex> lock(input_->mutex);
            input_->ended = true;
            break;
        }
        if (err != AVERROR(EAGAIN)) Corrupt(ErrorText(err));
        if (flushed_) Corrupt("the decoder asks for data after the end");
        err = av_read_frame(input_->format.get(), packet_.get());
        if (err == AVERROR_EOF) {
            flushed_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (err < 0) Corrupt(ErrorText(err));
        if (packet_->stream_index != input_->video) {
            Packet other(av_packet_alloc());
            if (!other) throw std::bad_alloc();
            av_packet_move_ref(other.get(), packet_.get());
            input_->Keep(std::move(other));
            continue;
        }
        if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) Corrupt("a damaged packet");
        err = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (err < 0 && err != AVERROR(EAGAIN)) Corrupt(ErrorText(err));
    }
    // A container that states its frame count is held to it: the frames
    // decoded before a cut are not passed off as the whole clip.
    if (format_.frames > 0 && decoded_ < format_.frames)
        Corrupt("its header states " + std::to_string(format_.frames) + " frames");
    CheckLength();
    return nullptr;
}

// Where a frame ends: its time plus its own duration, a frame's time at least.
void Reader::Timed(const AVFrame& frame) {
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return;
    const double tb = av_q2d(decoder_->pkt_timebase);
    const double end = frame.best_effort_timestamp * tb + std::max(frame.pkt_duration * tb, frame_seconds_);
    ended_at_ = std::max(ended_at_, end);
}

// A clip with no frame count is held to the length the file states for its
// video: ending more than a frame's time short of it (rounding and a last
// frame of its own length aside) is a cut, not the whole clip.
void Reader::CheckLength() const {
    if (stated_seconds_ <= 0.0) return;
    const double ended = decoded_ == 0 ? 0.0 : ended_at_ - origin_;
    if (decoded_ > 0 && ended_at_ < 0.0) return;  // no frame was timed: nothing to measure
    if (stated_seconds_ - ended <= frame_seconds_) return;
    char text[96];
    std::snprintf(text, sizeof text, "the file states a video of %.3f s; it ends at %.3f s", stated_seconds_, ended);
    Corrupt(text);
}

void Reader::StartConversion(AvFrame decoded) {
    minihost::Image argb;
    if (!spare_.empty()) {
        argb = std::move(spare_.back());
        spare_.pop_back();
    }
    if (argb.width != format_.width || argb.height != format_.height)
        argb = Tool().new_image(format_.width, format_.height);
    const int64_t pts = decoded->best_effort_timestamp;
    Converted job{std::move(argb), MovieTime{pts == AV_NOPTS_VALUE ? MovieTime::kNone : pts,
                                             std::max<int64_t>(decoded->pkt_duration, 0)}};
    ahead_.Start([this, frame = std::move(decoded), job = std::move(job)](size_t slot) mutable {
        Convert(slots_[slot], *frame, job.argb);
        return std::move(job);
    });
}

// Decodes on the caller's thread, in order, until as many frames as may be
// are converting; a fault in decoding is thrown once the frames decoded
// before it are handed out.
bool Reader::Read(minihost::Image& argb, MovieTime* time) {
    while (!ended_ && !fault_ && !ahead_.full()) {
        try {
            AvFrame decoded = Decode();
            if (!decoded) {
                ended_ = true;
                break;
            }
            StartConversion(std::move(decoded));
        } catch (...) {
            fault_ = std::current_exception();
        }
    }
    if (ahead_.empty()) {
        if (fault_) std::rethrow_exception(fault_);
        return false;
    }
    if (argb.width == format_.width && argb.height == format_.height && spare_.size() < ahead_.most())
        spare_.push_back(std::move(argb));
    Converted converted = ahead_.Take();
    argb = std::move(converted.argb);
    *time = converted.time;
    return true;
}

// On a conversion's own thread, with its slot's conversion.
void Reader::Convert(Slot& slot, const AVFrame& frame, minihost::Image& argb) const {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
    if (!slot || format != slot->from())
        slot = std::make_unique<ToArgb>(input_->path, frame.width, frame.height, format, input_->colour);
    // Opaque, whatever the conversion leaves in the alpha byte.
    slot->Convert(frame, argb.bytes.data(), argb.rowbytes, !format_.alpha);
}

}  // namespace

std::unique_ptr<MovieReader> OpenReader(const std::string& path) { return std::make_unique<Reader>(path); }

std::shared_ptr<Input> InputOf(MovieReader* reader) {
    return reader == nullptr ? nullptr : static_cast<Reader*>(reader)->input();
}

}  // namespace movies
}  // namespace ashgrade
