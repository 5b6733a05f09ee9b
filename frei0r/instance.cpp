// The filter's instance: the effect driven through its entry point by an
// embedded host, exactly as minihost drives a module file, with the pixels
// converted between frei0r's RGBA and the effect's ARGB at the edges only
// (and not at all for frames looked up in the look table).
#include "instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "effect_info.h"
#include "look_workers.h"
#include "parameter_text.h"
#include "pixel_layouts.h"
#include "shared_tables.h"

// The effect's entry point, linked into this library from the module's own
// objects.
extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output);

namespace velmora_frei0r {
namespace {

// The registration resource the module carries, which the host checks the
// effect's global setup against.
const unsigned char kRegistration[] = {
#include "pipl_win.inc"
};

// Measured inside ffmpeg with x264 beside it: a render of 8,600 colours
// took 12 ms on the workers, 0.4 ms on one thread.
constexpr int64_t kSharedFrom = 64 * 1024;

constexpr double kMin = effect_info::kParamValidMin;  // -100
constexpr double kMax = effect_info::kParamValidMax;  // 100

std::string Describe(const char* what, PF_Err err) {
    return std::string("velmora_ashgrade: ") + what + " failed with error " + std::to_string(err);
}

// The conversions (pixel_layouts.h) as per-pixel functions of the host's
// iteration suite, so that they run on the instance's worker threads like
// the passes do.
template <uint32_t (*convert)(uint32_t)>
PF_Err ConvertFunc(void*, A_long, A_long, PF_Pixel* in, PF_Pixel* out) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    v = convert(v);
    std::memcpy(out, &v, 4);
    return PF_Err_NONE;
}
constexpr auto RgbaToArgbFunc = ConvertFunc<look::RgbaWordToArgb>;
constexpr auto ArgbToRgbaFunc = ConvertFunc<look::ArgbWordToRgba>;

// A failing render of the module, as the look sees it.
class RenderFailed : public std::runtime_error {
public:
    explicit RenderFailed(PF_Err err) : std::runtime_error(Describe("render", err)), err_(err) {}
    PF_Err err() const { return err_; }

private:
    PF_Err err_;
};

// The process's look tables, shared by its instances.
look::SharedTables& Tables() {
    static look::SharedTables tables(kLookTables);
    return tables;
}

// The scale's range: 0 to 1, and the slider's range divided by the scale.
double Low(Scale scale) { return scale == Scale::kShift ? 0.0 : kMin / parameter_text::kCentredScale; }
double High(Scale scale) { return scale == Scale::kShift ? 1.0 : kMax / parameter_text::kCentredScale; }

// An amount in a scale as the slider's value, unrounded, and back.
double Saturation(double amount, Scale scale) {
    return scale == Scale::kShift ? kMin + (kMax - kMin) * amount : amount * parameter_text::kCentredScale;
}
double AmountOf(double saturation, Scale scale) {
    return scale == Scale::kShift ? (saturation - kMin) / (kMax - kMin) : saturation / parameter_text::kCentredScale;
}

}  // namespace

// (-25 - -100) / (100 - -100) = 0.375 and -25 / 100 = -0.25, exactly.
double DefaultAmount(Scale scale) { return AmountOf(effect_info::kParamDefault, scale); }

// Rounded to the nearest unit as the tool rounds a --saturation it is
// given; the ends of either range give the slider's ends exactly.
PF_Fixed SliderValue(double amount, Scale scale) {
    return static_cast<PF_Fixed>(std::nearbyint(Saturation(amount, scale) * 65536.0));
}

Instance::Instance(uint32_t width, uint32_t height)
    : width_(width), height_(height), amount_(DefaultAmount(Scale::kShift)) {
    for (int s = 0; s < kScales; ++s) given_[s] = DefaultAmount(Scale(s));
    module_ = std::make_unique<minihost::Module>(
        "velmora_ashgrade", std::vector<uint8_t>(kRegistration, kRegistration + sizeof kRegistration),
        effect_info::kEntryPoint, &EntryPointFunc);
    host_ = std::make_unique<minihost::Host>(*module_);
    // The look table's frames of new colours are often small (a few
    // thousand colours): rendered on the calling thread, they do not wait
    // for workers that the host's own threads keep from the cores.
    host_->set_shared_from(kSharedFrom);
    PF_Err err = host_->GlobalSetup();  // throws when the effect disagrees with its resource
    if (err != PF_Err_NONE) throw minihost::HostError(Describe("global setup", err));
    err = host_->ParamsSetup();
    if (err != PF_Err_NONE) throw minihost::HostError(Describe("parameter setup", err));
    err = host_->SequenceSetup();
    if (err != PF_Err_NONE) throw minihost::HostError(Describe("sequence setup", err));
    sequence_ = true;
}

Instance::~Instance() {
    EndLook();
    if (sequence_) host_->SequenceSetdown();
}

double Instance::amount(Scale scale) const {
    if (scale == scale_) return amount_;
    // In the other scale, the amount the effect is given.
    return AmountOf(SliderValue(amount_, scale_) / 65536.0, scale);
}

void Instance::set_amount(double amount, Scale scale) {
    if (std::isnan(amount)) return;
    amount = std::clamp(amount, Low(scale), High(scale));
    double& given = given_[static_cast<int>(scale)];
    if (amount == given) return;
    given = amount;
    amount_ = amount;
    scale_ = scale;
}

PF_Err Instance::Convert(PF_LayerDef& src, PF_LayerDef& dst, PF_IteratePixel8Func fn) {
    minihost::IterateCall call{};
    call.in_data = &host_->in_data;
    call.src = &src;
    call.dst = &dst;
    call.fn = fn;
    return host_->Iterate(call);
}

// A frame of the instance's size, its pages obtained by the host's threads
// at once: taken one fault at a time as the buffer is cleared, each of the
// two 4K frames cost 22 ms of the first frame's 80 inside ffmpeg.
minihost::Image Instance::NewFrame() {
    const auto width = static_cast<int32_t>(width_), height = static_cast<int32_t>(height_);
    look::LookWorkers workers(host_->pool());
    minihost::Image image = workers.NewFrame(int64_t(width) * height);
    if (image.bytes.empty()) return minihost::Image(width, height);  // more pixels than one row may hold
    image.width = width;
    image.height = height;
    image.rowbytes = width * 4;
    return image;
}

// With VELMORA_ASHGRADE_STATS set, which way the frames at one amount went
// is said on the standard error when they end, as the tool's --stats says.
void Instance::EndLook() {
    if (look_ && std::getenv("VELMORA_ASHGRADE_STATS") != nullptr)
        std::fprintf(stderr, "velmora_ashgrade: look at saturation %g: %s\n", look_value_ / 65536.0,
                     look_->Describe().c_str());
    look_.reset();
}

look::LookModule Instance::LookAt(PF_Fixed value) {
    look::LookModule m;
    m.render = [this, value](minihost::Image& image) {
        const PF_Err err = host_->Render(image, image, value);
        if (err != PF_Err_NONE) throw RenderFailed(err);
    };
    m.pool = [this] { return host_->pool(); };
    m.notice = [](const std::string& why) { std::fprintf(stderr, "velmora_ashgrade: %s\n", why.c_str()); };
    m.table = [value](look::LookWorkers& workers) { return Tables().Get(value, workers); };
    return m;
}

PF_Err Instance::Update(const uint32_t* in, uint32_t* out) {
    try {
        return Render(in, out);
    } catch (...) {
        if (out != in) std::memcpy(out, in, size_t(width_) * height_ * 4);
        throw;
    }
}

PF_Err Instance::Render(const uint32_t* in, uint32_t* out) {
    // The look is taken once the amount has held for two frames, and left
    // when it changes (its table is kept for the process, see Tables()).
    const PF_Fixed value = SliderValue(amount_, scale_);
    const bool held = frames_ > 0 && value == last_value_;
    last_value_ = value;
    ++frames_;
    const bool kept = kept_;
    kept_ = false;
    if (look_ && look_value_ != value) EndLook();
    if (!look_ && held) {
        look_ = std::make_unique<look::FrameLook>(LookAt(value), "");
        look_value_ = value;
        // The frame before, rendered by the module at this amount, is the
        // look's first: the table is proven on it, and taken from this
        // frame on rather than the next.
        if (kept) look_->Rendered(std::move(input_), std::move(rendered_));
    }
    // Once the table is in use, the host's frame is looked up straight into
    // its output: the table indexes RGBA's colour as it does ARGB's. One
    // buffer for both goes the long way below, so that a failing render of
    // new colours still leaves the frame as it came.
    if (look_ && out != in) {
        try {
            if (look_->LookUpRgba(reinterpret_cast<const uint8_t*>(in), reinterpret_cast<uint8_t*>(out),
                                  static_cast<int32_t>(width_), static_cast<int32_t>(height_), frames_))
                return PF_Err_NONE;
        } catch (const RenderFailed& f) {
            std::memcpy(out, in, size_t(width_) * height_ * 4);
            return f.err();
        }
    }

    if (input_.bytes.empty()) input_ = NewFrame();
    // The host's frames as worlds of packed rows.
    PF_LayerDef in_frame = input_.world(), out_frame = input_.world(), input = input_.world();
    in_frame.data = reinterpret_cast<PF_Pixel*>(const_cast<uint32_t*>(in));  // only read
    out_frame.data = reinterpret_cast<PF_Pixel*>(out);

    // The input is converted into the instance's own world first, so that
    // the host may hand the same buffer as input and output.
    PF_Err err = Convert(in_frame, input, RgbaToArgbFunc);
    if (err != PF_Err_NONE) {
        if (out != in) std::memcpy(out, in, size_t(width_) * height_ * 4);
        return err;
    }
    if (look_) {
        try {
            look_->Render(input_, frames_);
        } catch (const RenderFailed& f) {
            if (out != in) std::memcpy(out, in, size_t(width_) * height_ * 4);
            return f.err();
        }
        return Convert(input, out_frame, ArgbToRgbaFunc);
    }

    return RenderDirect(out);
}

// The frame in input_ rendered by the module into rendered_, and turned
// into RGBA in the host's output; on an error, the input is.
PF_Err Instance::RenderDirect(uint32_t* out) {
    if (rendered_.bytes.empty()) rendered_ = NewFrame();
    PF_LayerDef input = input_.world(), output = rendered_.world(), out_frame = input_.world();
    out_frame.data = reinterpret_cast<PF_Pixel*>(out);
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    layer.u.ld = input;
    PF_ParamDef slider{};
    slider.uu_id = effect_info::kParamId;
    slider.param_type = PF_Param_FIX_SLIDER;
    slider.u.fd.value = SliderValue(amount_, scale_);
    PF_ParamDef* params[] = {&layer, &slider};
    const PF_Err err = host_->Call(PF_Cmd_RENDER, params, &output);
    const PF_Err back = Convert(err == PF_Err_NONE ? output : input, out_frame, ArgbToRgbaFunc);
    kept_ = err == PF_Err_NONE && back == PF_Err_NONE;
    return err != PF_Err_NONE ? err : back;
}

}  // namespace velmora_frei0r
