// The choice of the output's video encoder and its settings (inside the
// movie library).
#pragma once

#include <string>

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {

// The encoder --codec names, else the one for `like`'s codec, else null
// (then DefaultEncoder). Throws Failure for a name or codec with none.
const AVCodec* ChooseEncoder(const std::string& target, const AVCodecParameters* like, const std::string& codec);

// The encoder for frames of stills in `container`.
const AVCodec* DefaultEncoder(const AVOutputFormat* container);

// `wanted` where the encoder takes it, else the nearest it takes.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, AVPixelFormat wanted, bool alpha);

// The encoder's options: the input's profile and quality by default, then
// --crf and --encoder-options over them. Throws Failure (usage).
void SetEncoderOptions(const AVCodec* codec, const AVCodecParameters* like, const MovieWriteOptions& options,
                       AVCodecContext* enc, AVDictionary** dict);

// Puts the profile an opened encoder chose by its own option (ProRes's)
// into `enc->profile`, from which the stream's parameters are made: an
// MXF muxer writes a ProRes stream only with its profile known.
void NoteProfile(AVCodecContext* enc);

}  // namespace movies
}  // namespace ashgrade
