// One instance of the frei0r filter: an in-process host of the effect for
// frames of one size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame_look.h"
#include "minihost.h"

namespace velmora_frei0r {

// The Saturation as frei0r carries it, in two scales, one parameter each:
// the shift, 0 to 1 mapped linearly onto the slider's valid range (what
// ffmpeg's lines, MLT's projects and Shotcut's panel use), and the centred
// amount, the slider's own value divided by parameter_text::kCentredScale
// (-1 to 1 for -100 to 100, what an editor that can only scale a number
// shows as the slider). Both are views of one amount.
enum class Scale { kShift = 0, kCentred = 1 };
constexpr int kScales = 2;

// The slider's default in each scale: 0.375 and -0.25 for -25 of -100 to 100.
double DefaultAmount(Scale scale);

// The slider's 16.16 value for an amount in a scale, which must lie in that
// scale's range: rounded to the nearest unit, so that a decimal's nearest
// double (-0.29 times 100 is -28.999999999999996) gives its whole number.
PF_Fixed SliderValue(double amount, Scale scale);

// The effect applied as a host applies it. Construction runs global setup
// (checked against the registration resource), parameter setup and sequence
// setup; Update renders one frame; destruction runs sequence setdown. One
// thread at a time may use an instance; instances are independent, but for
// the look tables they share (one per amount in the process, at most
// kLookTables of them): once the amount has held for two frames, the
// following frames are the module's look tabulated and proven (frame_look.h).
constexpr size_t kLookTables = 4;  // 66 MiB each

class Instance {
public:
    // Throws minihost::HostError (or std::bad_alloc) when the effect cannot
    // be set up for frames of this size; width and height must be at least 1.
    Instance(uint32_t width, uint32_t height);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The amount in a scale: as it was set if it was set in that scale.
    double amount(Scale scale) const;
    // Clamped to the scale's range; a value that is not a number leaves the
    // amount as it was, and so does the value this scale was last given (or
    // its default): a host that sets every parameter, each frame or at each
    // start (GStreamer), keeps the amount of the one that was moved. Where a
    // project moves both, an instance made midway is given both at once and
    // takes the second's, unlike one that saw them move: a known limit.
    void set_amount(double amount, Scale scale);

    // Renders width x height RGBA pixels of in into out (which may be in).
    // Returns the effect's error code; on an error out holds in unchanged.
    // Throws std::bad_alloc, out then holding in unchanged too.
    PF_Err Update(const uint32_t* in, uint32_t* out);

private:
    PF_Err Render(const uint32_t* in, uint32_t* out);
    PF_Err RenderDirect(uint32_t* out);
    minihost::Image NewFrame();
    look::LookModule LookAt(PF_Fixed value);
    void EndLook();
    // Runs a conversion between RGBA and ARGB over a frame through the host's
    // iteration suite, on the instance's worker threads.
    PF_Err Convert(PF_LayerDef& src, PF_LayerDef& dst, PF_IteratePixel8Func fn);

    std::unique_ptr<minihost::Module> module_;
    std::unique_ptr<minihost::Host> host_;
    // The frame in the effect's ARGB, the render's input layer (and, through
    // the table, its output), and the render's output when the frame goes
    // to the module: made when a frame needs them. After a frame rendered
    // by the module (kept_), they hold that frame, which a look at its
    // amount taken at the next frame keeps as its first.
    minihost::Image input_, rendered_;
    bool kept_ = false;
    uint32_t width_, height_;
    double amount_;  // in scale_, the scale it was last set in
    Scale scale_ = Scale::kShift;
    double given_[kScales];                  // the value each scale was last given, clamped
    std::unique_ptr<look::FrameLook> look_;  // the frames at look_value_, once it has held
    PF_Fixed look_value_ = 0, last_value_ = 0;
    int32_t frames_ = 0;
    bool sequence_ = false;  // sequence setup succeeded, so setdown is owed
};

}  // namespace velmora_frei0r
