// Whether a movie's video keeps a constant rate, judged from its frames'
// time stamps: from the container's index where it lists every frame
// (QuickTime and MP4 keep the whole sample table in their header), else
// from the video's packets read through the file once more (demuxed, not
// decoded), as a Matroska file states the times of its frames only where
// they are.
#include <algorithm>
#include <vector>

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

// The video's times from the index, or none where it lacks frames.
std::vector<int64_t> IndexedTimes(const AVStream* st) {
    std::vector<int64_t> times;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (e != nullptr && (e->flags & AVINDEX_DISCARD_FRAME) == 0) times.push_back(e->timestamp);
    }
    if (st->nb_frames <= 0 || static_cast<int64_t>(times.size()) < st->nb_frames) times.clear();
    return times;
}

// The video's times from its packets, read from the file anew.
std::vector<int64_t> PacketTimes(const std::string& path, int video, int64_t* last_duration) {
    std::vector<int64_t> times;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return times;
    std::unique_ptr<AVFormatContext, FormatCloser> in(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || video >= static_cast<int>(raw->nb_streams)) return times;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (static_cast<int>(i) != video) raw->streams[i]->discard = AVDISCARD_ALL;
    Packet packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == video) {
            const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (t != AV_NOPTS_VALUE) times.push_back(t);
            *last_duration = packet->duration;
        }
        av_packet_unref(packet.get());
    }
    return times;
}

}  // namespace

VideoTiming TimingOf(const std::string& path, const AVFormatContext& in, int video) {
    const AVStream* st = in.streams[video];
    VideoTiming timing;
    int64_t last_duration = 0;
    std::vector<int64_t> times = IndexedTimes(st);
    const bool indexed = !times.empty();
    if (!indexed) times = PacketTimes(path, video, &last_duration);
    if (times.size() < 3) return timing;
    // In presentation order; a constant rate's steps differ by the rounding
    // of its times to the stream's ticks at most.
    std::sort(times.begin(), times.end());
    int64_t least = INT64_MAX, most = INT64_MIN;
    for (size_t i = 1; i < times.size(); ++i) {
        least = std::min(least, times[i] - times[i - 1]);
        most = std::max(most, times[i] - times[i - 1]);
    }
    timing.variable = most - least > 1;
    const double seconds = (times.back() - times.front() + std::max<int64_t>(last_duration, 0)) * av_q2d(st->time_base);
    const double frames = last_duration > 0 ? times.size() : times.size() - 1.0;
    if (indexed && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        timing.average = av_q2d(st->avg_frame_rate);
    else if (seconds > 0)
        timing.average = frames / seconds;
    return timing;
}

}  // namespace movies
}  // namespace ashgrade
