// Writing a movie: the graded frames converted, several at once on threads
// of their own (movie_ahead.h), and encoded in order (the encoder's own
// threads at work), every other stream of the input copied packet for packet, and the
// input's rate, time base, timecode, colour tags, field order, sample
// aspect and metadata carried; all of it through the tool's output writer.
extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "movies/movie_ahead.h"
#include "movies/movie_containers_ffmpeg.h"
#include "movies/movie_encoder_ffmpeg.h"
#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// The output writer's target as libavformat's I/O: writes at the position,
// seeks where the target is a file (a container goes back to patch its
// header), streams straight on where it is a pipe.
struct TargetIo {
    std::unique_ptr<ImageTarget> target;
    int64_t position = 0;

    static int Write(void* opaque, uint8_t* data, int size) {
        auto* io = static_cast<TargetIo*>(opaque);
        if (!io->target->WriteAt(data, static_cast<size_t>(size), static_cast<uint64_t>(io->position)))
            return AVERROR(EIO);
        io->position += size;
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<TargetIo*>(opaque);
        const int64_t size = static_cast<int64_t>(io->target->size());
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: io->position = offset; break;
            case SEEK_CUR: io->position += offset; break;
            case SEEK_END: io->position = size + offset; break;
            default: return AVERROR(EINVAL);
        }
        return io->position;
    }
};

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr) {
            av_freep(&c->pb->buffer);
            avio_context_free(&c->pb);
        }
        avformat_free_context(c);
    }
};

bool IsTimecodeTrack(const AVStream* st) {
    return st->codecpar->codec_type == AVMEDIA_TYPE_DATA && st->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

// Whether the input's QuickTime timecode tracks go into `format` packet for
// packet: FFmpeg 5.1's muxers for MP4 ("could not find tag for codec none"),
// MXF ("unsupported data type") and Matroska (no data streams) refuse a
// copied one, and its QuickTime muxer writes a copied track's flags as 0 (a
// drop-frame 01:00:00;02 read back as 00:59:56:14; the flags follow four
// reserved bytes of the sample description), so there the muxer makes the
// track again from the video's timecode, which it does right.
bool CopiesTimecodeTracks(const AVOutputFormat* format, const AVFormatContext* in) {
    if (std::strcmp(format->name, "mov") != 0) return false;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (IsTimecodeTrack(st) &&
            (par->extradata == nullptr || par->extradata_size < 8 || (AV_RB32(par->extradata + 4) & 1) != 0 ||
             st->avg_frame_rate.num <= 0 || st->avg_frame_rate.den <= 0))
            return false;
    }
    return true;
}

class Writer final : public MovieWriter {
public:
    Writer(const std::string& target, MovieReader* like, int32_t width, int32_t height, bool alpha,
           const MovieWriteOptions& options);
    void Write(minihost::Image& argb, const MovieTime& time) override;
    void Finish() override;

private:
    void OpenContainer();
    void AddOtherStreams();
    void OpenEncoder(int32_t width, int32_t height, bool alpha, const MovieWriteOptions& options);
    void TagLike(AVCodecContext* enc, const AVPixFmtDescriptor* d, int32_t width, int32_t height,
                 const MovieWriteOptions& options);
    void OpenOutput();
    // A frame converted for the encoder, and the pixels it was made from.
    struct Converted {
        AvFrame frame;
        minihost::Image argb;
    };
    int64_t TimeOf(const MovieTime& time);
    void EncodeConverted(Converted converted);
    AvFrame FreeFrame();
    void Encode(const AVFrame* frame);
    void CopyOthers();
    void Mux(AVPacket* packet);
    [[noreturn]] void Fail(const std::string& what, int err) const;

    std::string target_;
    std::shared_ptr<Input> input_;  // null for frames of stills
    const AVStream* like_ = nullptr;
    std::unique_ptr<AVFormatContext, OutputCloser> out_;
    std::unique_ptr<AVCodecContext, CodecFreer> enc_;
    AVStream* video_ = nullptr;
    std::vector<int> mapping_;  // input stream -> output stream, -1 when not copied
    std::vector<int> swapped_;  // input stream -> bytes of each sample to reverse as copied, 0 for none
    TargetIo io_;
    std::vector<Scaler> scalers_;  // one for each conversion at once
    Packet packet_{av_packet_alloc()};
    AVRational rate_{24, 1};
    int64_t start_ = 0;  // the input video's first time stamp, in the encoder's time base
    int64_t frames_ = 0;
    int64_t last_pts_ = AV_NOPTS_VALUE;     // the latest frame's time, in the encoder's time base
    bool own_times_ = false;                // the frames are at their own times in the input
    std::map<int64_t, int64_t> durations_;  // the stated durations of the frames in the encoder, by time
    bool sent_any_ = false;                 // a frame has gone to the encoder
    Colour colour_;
    std::vector<minihost::Image> spare_;  // pixels converted, for the caller to reuse
    // Frames sent to the encoder, the earliest first: more than the
    // encoder's threads and the conversions at once hold.
    static constexpr size_t kMostSent = 40;
    std::deque<AvFrame> sent_;
    Ahead<Converted> ahead_{ConversionsAtOnce()};  // last: its work uses the members above
};

Writer::Writer(const std::string& target, MovieReader* like, int32_t width, int32_t height, bool alpha,
               const MovieWriteOptions& options)
    : target_(target), input_(InputOf(like)) {
    if (!packet_) throw std::bad_alloc();
    if (input_) like_ = input_->format->streams[input_->video];
    OpenContainer();
    if (input_) AddOtherStreams();
    OpenEncoder(width, height, alpha, options);
    OpenOutput();
    if (input_) {
        std::lock_guard<std::mutex> lock(input_->mutex);
        input_->copied = true;
    }
}

void Writer::Fail(const std::string& what, int err) const {
    throw FileFailure(target_, what + (err < 0 ? ": " + ErrorText(err) : std::string()));
}

void Writer::OpenContainer() {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, nullptr, target_.c_str()) < 0 || raw == nullptr)
        throw FileFailure(target_,
                          "no movie container is known for this file name's extension "
                          "(.mov, .mp4, .mkv, .mxf, ...)",
                          kExitUsage);
    out_.reset(raw);
    if (input_) {
        av_dict_copy(&out_->metadata, input_->format->metadata, 0);
        av_dict_set(&out_->metadata, "encoder", nullptr, 0);
    }
}

// Every stream but the video, copied as it is; a QuickTime timecode track
// is carried as the video's timecode, from which the container makes its
// own. A stream the container cannot hold is refused before any work.
void Writer::AddOtherStreams() {
    const AVFormatContext* in = input_->format.get();
    mapping_.assign(in->nb_streams, -1);
    swapped_.assign(in->nb_streams, 0);
    const bool copy_timecode = CopiesTimecodeTracks(out_->oformat, in);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        if (static_cast<int>(i) == input_->video) {
            // The graded video keeps its place among the streams.
            video_ = avformat_new_stream(out_.get(), nullptr);
            if (video_ == nullptr) throw std::bad_alloc();
            continue;
        }
        const bool timecode = IsTimecodeTrack(st);
        if (timecode && !copy_timecode) continue;
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
            par->codec_id == AV_CODEC_ID_NONE)
            continue;
        const AVCodecID held = HeldAs(out_->oformat, par->codec_id);
        const std::string unheld =
            timecode ? "" : Unheld(out_->oformat, par->codec_type, par->codec_id, par->sample_rate);
        if (!unheld.empty()) {
            const std::string other = ContainerFor(par->codec_id);
            throw FileFailure(target_,
                              std::string("a ") + out_->oformat->name + " file cannot hold the input's stream #" +
                                  std::to_string(i) + " (" + unheld +
                                  "), which would be copied as it is; choose another container (" +
                                  (other.empty() ? ".mov, .mkv" : other) + ")",
                              kExitUsage);
        }
        AVStream* os = avformat_new_stream(out_.get(), nullptr);
        if (os == nullptr || avcodec_parameters_copy(os->codecpar, par) < 0) throw std::bad_alloc();
        // The muxer knows a timecode track by its tag, and takes its rate
        // from the stream.
        os->codecpar->codec_tag = timecode ? par->codec_tag : 0;
        os->codecpar->codec_id = held;
        swapped_[i] = SwappedBytes(par->codec_id, held);
        if (timecode) os->avg_frame_rate = st->avg_frame_rate;
        os->time_base = st->time_base;
        os->disposition = st->disposition;
        av_dict_copy(&os->metadata, st->metadata, 0);
        for (int k = 0; k < st->nb_side_data; ++k) {
            const AVPacketSideData& sd = st->side_data[k];
            uint8_t* data = av_stream_new_side_data(os, sd.type, sd.size);
            if (data == nullptr) throw std::bad_alloc();
            std::copy(sd.data, sd.data + sd.size, data);
        }
        mapping_[i] = os->index;
    }
}

// The encoder's timing and colour tags: the input movie's, or a still's
// own (sRGB at the rate asked); the matrix and range those of the pixels
// the encoder takes (`d`).
void Writer::TagLike(AVCodecContext* enc, const AVPixFmtDescriptor* d, int32_t width, int32_t height,
                     const MovieWriteOptions& options) {
    const AVCodecParameters* like = like_ != nullptr ? like_->codecpar : nullptr;
    if (like_ != nullptr) {
        rate_ = like_->avg_frame_rate.num > 0 ? like_->avg_frame_rate : like_->r_frame_rate;
        enc->time_base = like_->time_base;
        enc->color_primaries = like->color_primaries;
        enc->color_trc = like->color_trc;
        enc->field_order = like->field_order;
        enc->sample_aspect_ratio = like->sample_aspect_ratio;
        enc->chroma_sample_location = like->chroma_location;
        colour_ = input_->colour;
        if (like_->start_time != AV_NOPTS_VALUE) start_ = like_->start_time;
        // A container timed in frame periods takes the rate's time base.
        if (TimedInFrames(out_->oformat)) {
            enc->time_base = av_inv_q(rate_);
            start_ = av_rescale_q(start_, like_->time_base, enc->time_base);
        }
    } else {
        rate_ = AVRational{options.rate_num, options.rate_den};
        enc->time_base = av_inv_q(rate_);
        // Stills are sRGB: tagged so, with the high-definition matrix.
        enc->color_primaries = AVCOL_PRI_BT709;
        enc->color_trc = AVCOL_TRC_IEC61966_2_1;
    }
    // The same matrix and range as the input's, or, for pictures of
    // another family than the input's (RGB against YUV), their own.
    const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool same_family = like != nullptr && (colour_.matrix == AVCOL_SPC_RGB) == rgb;
    if (rgb) {
        colour_ = ColourOf(enc->pix_fmt, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, width, height);
    } else if (!same_family) {
        colour_ = Colour{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false};
    }
    // An untagged input stays untagged, read the same way again.
    enc->colorspace = same_family ? like->color_space : colour_.matrix;
    enc->color_range = same_family ? like->color_range : colour_.range;
}

void Writer::OpenEncoder(int32_t width, int32_t height, bool alpha, const MovieWriteOptions& options) {
    const AVCodecParameters* like = like_ != nullptr ? like_->codecpar : nullptr;
    const AVCodec* codec = ChooseEncoder(target_, like, options.codec);
    if (codec == nullptr) codec = DefaultEncoder(out_->oformat);
    if (codec == nullptr)
        throw FileFailure(target_, "this build has no encoder for this container; choose one with --codec");
    const std::string unheld = Unheld(out_->oformat, AVMEDIA_TYPE_VIDEO, codec->id);
    if (!unheld.empty()) {
        const std::string other = ContainerFor(codec->id);
        throw FileFailure(target_,
                          std::string("a ") + out_->oformat->name + " file cannot hold " + unheld +
                              "; choose another container" + (other.empty() ? "" : " (" + other + ")") + " or --codec",
                          kExitUsage);
    }
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_) throw std::bad_alloc();
    AVCodecContext* enc = enc_.get();
    enc->width = width;
    enc->height = height;
    // Stills keep their RGB in a lossless codec, else take the editors'
    // 4:2:2 (4:4:4 with alpha) at 10 bits.
    const bool lossless =
        codec->id == AV_CODEC_ID_FFV1 || codec->id == AV_CODEC_ID_PNG || codec->id == AV_CODEC_ID_QTRLE;
    const AVPixelFormat wanted = like != nullptr ? static_cast<AVPixelFormat>(like->format)
                                 : lossless      ? (alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0)
                                 : alpha         ? AV_PIX_FMT_YUVA444P10
                                                 : AV_PIX_FMT_YUV422P10;
    enc->pix_fmt = ChoosePixelFormat(codec, wanted, alpha);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(enc->pix_fmt);
    if (d == nullptr)
        throw FileFailure(target_, std::string("the ") + codec->name + " encoder takes no known pixel format");
    const int across = (1 << d->log2_chroma_w) - 1, down = (1 << d->log2_chroma_h) - 1;
    if ((width & across) != 0 || (height & down) != 0)
        throw FileFailure(target_, std::string(d->name) + " (" + codec->name +
                                       ") needs a width that is a multiple of " + std::to_string(across + 1) +
                                       " and a height of " + std::to_string(down + 1) + "; the picture is " +
                                       std::to_string(width) + "x" + std::to_string(height));
    TagLike(enc, d, width, height, options);
    // A container timed in frame periods holds one rate throughout.
    if (input_ && TimedInFrames(out_->oformat)) {
        const VideoTiming timing = TimingOf(input_->path, *input_->format, input_->video);
        if (timing.variable) {
            char average[32];
            std::snprintf(average, sizeof average, "%.4g", timing.average);
            throw FileFailure(target_,
                              std::string("a ") + out_->oformat->name +
                                  " file cannot hold video of a variable frame rate (" + input_->path +
                                  ": variable, average " + average +
                                  " fps); choose a container that keeps each frame's time (.mov, .mp4, .mkv)",
                              kExitUsage);
        }
    }
    const std::string rate = UnheldRate(out_->oformat, rate_);
    if (!rate.empty())
        throw FileFailure(target_,
                          std::string("a ") + out_->oformat->name + " file cannot hold " + rate +
                              "; choose another container (.mov, .mkv)" + (input_ ? "" : " or --fps"),
                          kExitUsage);
    enc->framerate = rate_;
    enc->thread_count = 0;  // the encoder's own threads, as many as the machine has
    if ((out_->oformat->flags & AVFMT_GLOBALHEADER) != 0) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* dict = nullptr;
    struct Free {
        AVDictionary** d;
        ~Free() { av_dict_free(d); }
    } free_dict{&dict};
    SetEncoderOptions(codec, like, options, enc, &dict);
    const int err = avcodec_open2(enc, codec, &dict);
    if (err < 0)
        Fail(std::string("the ") + codec->name + " encoder refuses this picture (" + d->name + ", " +
                 std::to_string(width) + "x" + std::to_string(height) + ")",
             err);
    if (const AVDictionaryEntry* left = av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX))
        throw Failure(kExitUsage, std::string("--encoder-options: the ") + codec->name + " encoder has no option '" +
                                      left->key + "'");
    NoteProfile(enc);
    for (size_t i = 0; i < ahead_.most(); ++i)
        scalers_.push_back(Conversion(target_, width, height, AV_PIX_FMT_ARGB, enc->pix_fmt, colour_, 1));
}

void Writer::OpenOutput() {
    if (video_ == nullptr) video_ = avformat_new_stream(out_.get(), nullptr);
    if (video_ == nullptr || avcodec_parameters_from_context(video_->codecpar, enc_.get()) < 0) throw std::bad_alloc();
    video_->time_base = enc_->time_base;
    video_->avg_frame_rate = rate_;
    video_->r_frame_rate = rate_;
    video_->sample_aspect_ratio = enc_->sample_aspect_ratio;
    if (like_ != nullptr) {
        av_dict_copy(&video_->metadata, like_->metadata, 0);
        av_dict_set(&video_->metadata, "encoder", nullptr, 0);
        video_->disposition = like_->disposition;
        // The timecode of a QuickTime timecode track not copied rides on
        // the video, for the muxer to make its own track (with the reel's
        // name) or tag from; a copied track is the timecode itself.
        const AVFormatContext* in = input_->format.get();
        bool copied = false;
        for (unsigned i = 0; i < in->nb_streams; ++i)
            copied = copied || (mapping_[i] >= 0 && IsTimecodeTrack(in->streams[i]));
        if (copied) av_dict_set(&video_->metadata, "timecode", nullptr, 0);
        for (unsigned i = 0; i < in->nb_streams && !copied; ++i) {
            for (const char* key : {"timecode", "reel_name"}) {
                const AVDictionaryEntry* e = av_dict_get(in->streams[i]->metadata, key, nullptr, 0);
                if (e != nullptr && av_dict_get(video_->metadata, key, nullptr, 0) == nullptr)
                    av_dict_set(&video_->metadata, key, e->value, 0);
            }
        }
    }
    io_.target = Tool().open_target(target_);
    const bool direct = io_.target->direct();
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    if (buffer == nullptr) throw std::bad_alloc();
    out_->pb =
        avio_alloc_context(buffer, kBuffer, 1, &io_, nullptr, &TargetIo::Write, direct ? nullptr : &TargetIo::Seek);
    if (out_->pb == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    out_->pb->seekable = direct ? 0 : AVIO_SEEKABLE_NORMAL;
    const int err = avformat_write_header(out_.get(), nullptr);
    if (err < 0) Fail(std::string("a ") + out_->oformat->name + " file cannot be written with these streams", err);
}

// Starts the frame's conversion, after encoding the earliest frame
// converted where as many are converting as may be, then encodes the
// frames whose conversion is done.
void Writer::Write(minihost::Image& argb, const MovieTime& time) {
    if (argb.width != enc_->width || argb.height != enc_->height)
        throw FileFailure(target_, "a frame of " + std::to_string(argb.width) + "x" + std::to_string(argb.height) +
                                       " in a movie of " + std::to_string(enc_->width) + "x" +
                                       std::to_string(enc_->height));
    if (ahead_.full()) EncodeConverted(ahead_.Take());
    AvFrame frame = FreeFrame();
    frame->colorspace = enc_->colorspace;
    frame->color_range = enc_->color_range;
    frame->color_primaries = enc_->color_primaries;
    frame->color_trc = enc_->color_trc;
    frame->sample_aspect_ratio = enc_->sample_aspect_ratio;
    frame->pts = TimeOf(time);
    ++frames_;
    Converted job{std::move(frame), std::move(argb)};
    argb = minihost::Image();
    if (!spare_.empty()) {
        argb = std::move(spare_.back());
        spare_.pop_back();
    }
    ahead_.Start([this, job = std::move(job)](size_t slot) mutable {
        const uint8_t* planes[4] = {job.argb.bytes.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {job.argb.rowbytes, 0, 0, 0};
        sws_scale(scalers_[slot].get(), planes, strides, 0, job.argb.height, job.frame->data, job.frame->linesize);
        return std::move(job);
    });
    // The frames converted go to the encoder at once rather than when the
    // conversions are all under way, and the first is waited for (the
    // look's next frame may take a while to come), so that the encoder's
    // threads start sooner. After it, conversions still overlap encoding
    // where the encoder works on the caller's thread.
    while (!ahead_.empty() && (ahead_.Ready() || !sent_any_)) EncodeConverted(ahead_.Take());
}

// Frames keep their places in time: the n-th frame at n frame periods
// from where the input's video began (the exact times of a constant rate,
// which a container timed in milliseconds states rounded), until a frame's
// own time in the input is more than a tick of the input's off that: from
// then on, a variable rate, each frame at its own time with its own
// duration. Stills, frames of no stated time and containers timed in frame
// periods keep to the periods. A time that does not come after the one
// before (two frames stated at one time) is moved to the next tick, as
// encoders and muxers take increasing times only.
int64_t Writer::TimeOf(const MovieTime& time) {
    int64_t pts = start_ + av_rescale_q(frames_, av_inv_q(rate_), enc_->time_base), duration = 0;
    if (input_ && time.pts != MovieTime::kNone && !TimedInFrames(out_->oformat)) {
        const double period = av_q2d(av_inv_q(rate_)) / av_q2d(like_->time_base);  // in the input's ticks
        const double grid = av_rescale_q(start_, enc_->time_base, like_->time_base) + frames_ * period;
        own_times_ = own_times_ || std::abs(time.pts - grid) > 1.0;
        if (own_times_) {
            pts = av_rescale_q(time.pts, like_->time_base, enc_->time_base);
            duration = av_rescale_q(time.duration, like_->time_base, enc_->time_base);
        }
    }
    if (last_pts_ != AV_NOPTS_VALUE && pts <= last_pts_) pts = last_pts_ + 1;
    last_pts_ = pts;
    if (duration > 0) durations_[pts] = duration;
    return pts;
}

void Writer::EncodeConverted(Converted converted) {
    if (spare_.size() < ahead_.most()) spare_.push_back(std::move(converted.argb));
    Encode(converted.frame.get());
    // Kept for a later frame once the encoder lets go of its pixels.
    if (sent_.size() >= kMostSent) sent_.pop_front();
    sent_.push_back(std::move(converted.frame));
    CopyOthers();
}

// A frame for the encoder's pixels: one sent before whose pixels the
// encoder no longer holds, or a new one. Reused, the frames' memory is
// met once instead of being mapped and faulted in again for every frame.
AvFrame Writer::FreeFrame() {
    for (auto it = sent_.begin(); it != sent_.end(); ++it) {
        if (av_frame_is_writable(it->get()) == 0) continue;
        AvFrame frame = std::move(*it);
        sent_.erase(it);
        return frame;
    }
    AvFrame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    frame->format = enc_->pix_fmt;
    frame->width = enc_->width;
    frame->height = enc_->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    return frame;
}

void Writer::Encode(const AVFrame* frame) {
    int err = avcodec_send_frame(enc_.get(), frame);
    if (err < 0) Fail(std::string("the ") + enc_->codec->name + " encoder failed", err);
    sent_any_ = sent_any_ || frame != nullptr;
    for (;;) {
        err = avcodec_receive_packet(enc_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) Fail(std::string("the ") + enc_->codec->name + " encoder failed", err);
        const auto stated = durations_.find(packet_->pts);
        if (stated != durations_.end()) {
            if (packet_->duration <= 0) packet_->duration = stated->second;
            durations_.erase(stated);
        }
        while (durations_.size() > 64) durations_.erase(durations_.begin());  // times the encoder moved
        av_packet_rescale_ts(packet_.get(), enc_->time_base, video_->time_base);
        packet_->stream_index = video_->index;
        Mux(packet_.get());
    }
}

void Writer::CopyOthers() {
    if (!input_) return;
    for (Packet& p : input_->Take()) {
        const int in = p->stream_index;
        if (in < 0 || in >= static_cast<int>(mapping_.size()) || mapping_[in] < 0) continue;
        AVStream* os = out_->streams[mapping_[in]];
        av_packet_rescale_ts(p.get(), input_->format->streams[in]->time_base, os->time_base);
        p->stream_index = os->index;
        p->pos = -1;
        if (swapped_[in] != 0 && !SwapSamples(p.get(), swapped_[in])) throw std::bad_alloc();
        Mux(p.get());
    }
}

void Writer::Mux(AVPacket* packet) {
    const int err = av_interleaved_write_frame(out_.get(), packet);
    if (err < 0) {
        io_.target->CheckWrites();
        Fail("cannot be written", err);
    }
}

void Writer::Finish() {
    while (!ahead_.empty()) EncodeConverted(ahead_.Take());
    Encode(nullptr);
    CopyOthers();
    int err = av_write_trailer(out_.get());
    avio_flush(out_->pb);
    if (err < 0) {
        io_.target->CheckWrites();
        Fail("cannot be written", err);
    }
    io_.target->Commit();
}

}  // namespace

std::unique_ptr<MovieWriter> CreateWriter(const std::string& target, MovieReader* like, int32_t width, int32_t height,
                                          bool alpha, const MovieWriteOptions& options) {
    return std::make_unique<Writer>(target, like, width, height, alpha, options);
}

}  // namespace movies
}  // namespace ashgrade
