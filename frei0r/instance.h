// One instance of the frei0r filter: an in-process host of the effect for
// frames of one size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame_look.h"
#include "minihost.h"

namespace velmora_frei0r {

// The Saturation parameter as frei0r carries it, 0 to 1, mapped linearly
// onto the slider's valid range; the slider's default lands on kDefaultAmount.
extern const double kDefaultAmount;

// The slider's 16.16 value for a parameter value, which must lie in 0 to 1.
PF_Fixed SliderValue(double amount);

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

    double amount() const { return amount_; }
    // Clamped to 0 to 1; a value that is not a number leaves it as it was.
    void set_amount(double amount);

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
    double amount_;
    std::unique_ptr<look::FrameLook> look_;  // the frames at look_value_, once it has held
    PF_Fixed look_value_ = 0, last_value_ = 0;
    int32_t frames_ = 0;
    bool sequence_ = false;  // sequence setup succeeded, so setdown is owed
};

}  // namespace velmora_frei0r
