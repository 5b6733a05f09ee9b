// The frei0r interface of the filter. Every function is a thin barrier: it
// checks what the host hands over, turns it into an Instance call, and lets
// no exception out. The plug-in keeps no global state; everything lives in
// the instances the host constructs.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "effect_info.h"
#include "instance.h"
#include "parameter_text.h"

extern "C" {
#include <frei0r.h>
}

#define F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using velmora_frei0r::Instance;
using velmora_frei0r::Scale;

struct Filter {
    Instance instance;
    bool failure_reported = false;  // a failing render is reported once per instance, not per frame
    Filter(uint32_t width, uint32_t height) : instance(width, height) {}
};

constexpr const char* kExplanation =
    "A high-contrast, partly desaturated film look: the image overlaid on its own luminance, an HSV saturation "
    "shift and an S-shaped tone curve, rendered by the ZYR Velmora Ashgrade effect itself.";

// A world's row is width x 4 bytes in a signed 32-bit count, and the frame
// must fit in memory.
bool SizeFits(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0) return false;
    if (width > uint32_t(std::numeric_limits<int32_t>::max() / 4)) return false;
    if (height > uint32_t(std::numeric_limits<int32_t>::max())) return false;
    return uint64_t(width) * height <= std::numeric_limits<size_t>::max() / 4;
}

// The parameters are the amount's scales, in the order of Scale.
bool IsParameter(int index) { return index >= 0 && index < velmora_frei0r::kScales; }

}  // namespace

F0R_EXPORT int f0r_init(void) { return 1; }

F0R_EXPORT void f0r_deinit(void) {}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = VELMORA_FREI0R_NAME;
    info->author = effect_info::kAuthor;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = VELMORA_VERSION_MAJOR;
    info->minor_version = VELMORA_VERSION_MINOR;
    info->num_params = velmora_frei0r::kScales;
    info->explanation = kExplanation;
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr || !IsParameter(param_index)) return;
    const bool shift = Scale(param_index) == Scale::kShift;
    info->name = shift ? effect_info::kParamName : parameter_text::kCentredName;
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = shift ? parameter_text::kExplanation : parameter_text::kCentredExplanation;
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (!SizeFits(width, height)) {
        std::fprintf(stderr, "velmora_ashgrade: cannot work on frames of %ux%u\n", width, height);
        return nullptr;
    }
    try {
        return new Filter(width, height);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velmora_ashgrade: not enough memory for frames of %ux%u\n", width, height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velmora_ashgrade: the effect could not be set up\n");
    }
    return nullptr;
}

F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    try {
        delete static_cast<Filter*>(instance);
    } catch (...) {
    }
}

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr || !IsParameter(param_index)) return;
    static_cast<Filter*>(instance)->instance.set_amount(*static_cast<const f0r_param_double*>(param),
                                                        Scale(param_index));
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr || !IsParameter(param_index)) return;
    *static_cast<f0r_param_double*>(param) = static_cast<Filter*>(instance)->instance.amount(Scale(param_index));
}

// The frames must be the instance's size: the interface passes no size with
// them, so nothing here can tell. A host must construct a new instance when
// the size changes; ffmpeg does not behind a filter that resizes frame by
// frame, and a smaller buffer would be read past its end.
F0R_EXPORT void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    Filter& filter = *static_cast<Filter*>(instance);
    PF_Err err;
    try {
        err = filter.instance.Update(inframe, outframe);
    } catch (...) {
        err = PF_Err_OUT_OF_MEMORY;
    }
    if (err != PF_Err_NONE && !filter.failure_reported) {
        std::fprintf(stderr,
                     "velmora_ashgrade: the effect's render failed with error %d; the frame is passed "
                     "through unchanged\n",
                     static_cast<int>(err));
        filter.failure_reported = true;
    }
}

// A filter may offer the mixers' update too; it does the same as f0r_update.
F0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t*,
                            const uint32_t*, uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}
