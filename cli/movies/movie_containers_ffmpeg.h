// What a container holds, known before any frame is encoded (inside the
// movie library): FFmpeg's own answer where its muxer gives one, and for
// the muxers that give none (MXF) what they refuse only while writing.
#pragma once

#include <string>

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {

// Why a `format` file cannot hold a stream of codec `id` (audio at
// `sample_rate`), copied as HeldAs says, as a phrase ("ffv1 video", "pcm_s16le audio at 44100 Hz;
// it holds audio at 48000 Hz only"), or empty where it can.
std::string Unheld(const AVOutputFormat* format, AVMediaType type, AVCodecID id, int sample_rate = 0);

// Why a `format` file cannot hold video at `rate` frames per second, or
// empty.
std::string UnheldRate(const AVOutputFormat* format, AVRational rate);

// The codec a `format` file holds a copied stream of codec `id` as: `id`,
// or, in MXF, which holds little-endian PCM only, big-endian PCM's
// little-endian twin, each sample's bytes reversed by SwapSamples.
AVCodecID HeldAs(const AVOutputFormat* format, AVCodecID id);

// The bytes of each sample to reverse in a copied packet of codec `id`
// held as `held` (0: none).
int SwappedBytes(AVCodecID id, AVCodecID held);

// Reverses the bytes of each `width`-byte sample of `packet` (made
// writable first). Returns false where memory runs out.
bool SwapSamples(AVPacket* packet, int width);

// Whether `format` times its video in frame periods: its video's time base
// must be one over the frame rate.
bool TimedInFrames(const AVOutputFormat* format);

// The extensions of the containers that hold codec `id` (".mov, .mkv"),
// or empty, for a refusal to point to.
std::string ContainerFor(AVCodecID id);

}  // namespace movies
}  // namespace ashgrade
