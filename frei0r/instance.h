// One instance of the frei0r filter: an in-process host of the effect for
// frames of one size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
// thread at a time may use an instance; instances are independent.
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
    PF_Err Update(const uint32_t* in, uint32_t* out);

private:
    // Runs a conversion between RGBA and ARGB over a frame through the host's
    // iteration suite, on the instance's worker threads.
    PF_Err Convert(PF_LayerDef& src, PF_LayerDef& dst, PF_IteratePixel8Func fn);

    std::unique_ptr<minihost::Module> module_;
    std::unique_ptr<minihost::Host> host_;
    minihost::Image input_;  // the frame in the effect's ARGB, the render's input layer
    uint32_t width_, height_;
    double amount_;
    bool sequence_ = false;  // sequence setup succeeded, so setdown is owed
};

}  // namespace velmora_frei0r
