// The movie library's entry point (see movie_library.h): movies read and
// written through FFmpeg's own libraries. It is a library of its own so
// that the tool starts, and runs raw streams and images, without them, and
// because Debian builds them under the GPL: this library is a combined work
// under the GPL, as its notice says.
extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "movies/movie_ffmpeg.h"

namespace ashgrade {
namespace movies {
namespace {

const ToolServices* g_tool = nullptr;

const MovieLibrary kLibrary{&OpenReader, &CreateWriter, &Describe};

}  // namespace

const ToolServices& Tool() { return *g_tool; }

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace movies
}  // namespace ashgrade

extern "C" PF_EXPORT const ashgrade::MovieLibrary* AshgradeMovieLibrary(const ashgrade::ToolServices* tool) {
    ashgrade::movies::g_tool = tool;
    // The libraries' own chatter stays off standard error: every fault
    // reaches the user as the tool's one-line message.
    av_log_set_level(AV_LOG_QUIET);
    return &ashgrade::movies::kLibrary;
}
