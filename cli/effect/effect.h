// The plug-in as the tool drives it: one module file loaded through the
// embedded host, one applied instance set up as a host sets it up (global,
// parameter and sequence setup), then renders. Every failure becomes a
// Failure naming the module and, for the effect's own codes, the code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "minihost.h"

namespace ashgrade {

// The tool's own module, the Windows-behaviour form: lib/ashgrade/modules/
// of an installed tree, else the one built beside the tool
// (base/tool_files.h).
std::string DefaultModulePath();

// How many worker threads a render uses, and why: --threads N where given
// (requested > 0), else the CPUs of the process's slot (platform/cpus.h).
struct ThreadChoice {
    int threads = 1;
    std::string reason;
};
ThreadChoice ChooseThreads(int requested);

class Effect {
public:
    // Loads the module; with setup, also sets an instance up. threads 0
    // means one worker per CPU of the slot (ChooseThreads).
    Effect(const std::string& module_path, int threads, bool setup = true);
    // The same with the threads the caller chose, and why.
    Effect(const std::string& module_path, ThreadChoice threads, bool setup = true);
    ~Effect();

    const minihost::Module& module() const { return *module_; }
    minihost::Host& host() { return *host_; }
    const ThreadChoice& threads() const { return threads_; }

    // The slider as the module registered it (after setup).
    const PF_ParamDef& slider() const;

    // A decimal Saturation value as the slider's 16.16 fixed-point value,
    // refused (Failure, kExitUsage) outside the slider's valid range.
    PF_Fixed SliderValue(double saturation) const;

    // Called with the fraction of the frame done (0..1), from worker threads.
    void set_progress(std::function<void(double)> progress);

    // One frame through the module's render command; input and output have
    // the same size.
    void Render(minihost::Image& input, minihost::Image& output, PF_Fixed value);

    // Seconds spent in the module's render command so far, and frames rendered.
    double render_seconds() const { return render_seconds_; }
    int64_t frames() const { return frames_; }

    // The About text.
    std::string About();

private:
    void Check(PF_Err err, const char* command) const;

    std::unique_ptr<minihost::Module> module_;
    std::unique_ptr<minihost::Host> host_;
    ThreadChoice threads_;
    bool set_up_ = false;
    std::function<void(double)> progress_;
    std::atomic<int> pass_{0};
    double render_seconds_ = 0.0;
    int64_t frames_ = 0;
};

// Formats a 16.16 value as a decimal to five places, without trailing
// zeros ("-25", "12.5", "-25.99998").
std::string FixedText(PF_Fixed value);

// The Saturation amount the effect renders for a slider value: its whole
// part, the fraction dropped toward zero (-25.99998 renders as -25).
int32_t RenderedAmount(PF_Fixed value);

// A --saturation argument: a plain decimal number ("-25", "12.5", "+3",
// ".5"). Anything else, the empty text and hexadecimal included, is refused
// (Failure, kExitUsage).
double ParseSaturation(const std::string& text);

}  // namespace ashgrade
