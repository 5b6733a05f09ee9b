/*
 * Loads a module into the embedded host, takes one instance through setup and renders frames with
 * it. The constructor runs the setup commands in order, requires the first parameter to be a
 * fixed-point slider, and installs the hooks that feed progress. A saturation goes from text
 * through ParseSaturation and SliderValue to the 16.16 number that Render takes. Render updates
 * its pass, time and frame count without a lock around them, so calls on one Effect must not
 * overlap.
 */
#include "effect/effect.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/failure.h"
#include "base/paths.h"
#include "base/tool_files.h"
#include "platform/cpus.h"
#include "platform/platform.h"

#ifndef ASHGRADE_DEFAULT_MODULE
// Both macros sit under one test, so a build that defines ASHGRADE_DEFAULT_MODULE must define
// ASHGRADE_DEFAULT_MODULE_NAME as well.
#define ASHGRADE_DEFAULT_MODULE "../modules/ZYR_Velmora_Ashgrade.so"
#define ASHGRADE_DEFAULT_MODULE_NAME "ZYR_Velmora_Ashgrade.so"
#endif

namespace ashgrade {

std::string DefaultModulePath() {
    return ToolFile(std::string("modules/") + ASHGRADE_DEFAULT_MODULE_NAME, ASHGRADE_DEFAULT_MODULE);
}

ThreadChoice ChooseThreads(int requested) {
    if (requested > 0) return ThreadChoice{requested, "--threads " + std::to_string(requested)};
    const CpuSlot& slot = SlotCpus();
    return ThreadChoice{slot.cpus, slot.reason};
}

std::string FixedText(PF_Fixed value) {
    char text[32];
    // Neighbouring 16.16 values lie about 0.000015 apart, so five places still tell them apart.
    // The point is always printed and stops the zero trimming before the whole part: 6553600 gives
    // 100.00000, then "100.", then 100.
    std::snprintf(text, sizeof text, "%.5f", value / 65536.0);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

int32_t RenderedAmount(PF_Fixed value) { return value / 65536; }  // C++ division truncates toward zero

double ParseSaturation(const std::string& text) {
    // Sign, digits, at most one point, at least one digit; nothing else.
    size_t i = 0, digits = 0, points = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && points == 0) {
            ++points;
        } else {
            break;
        }
    }
    // strtod alone would also take 1e5, 0x10 or inf. The scan stops at the first character outside
    // the grammar, which leaves i short of the end; a lone point reaches the end but has no
    // digits.
    if (digits == 0 || i != text.size())
        throw Failure(kExitUsage, "--saturation '" + text + "': not a decimal number (for example -25 or 12.5)");
    return std::strtod(text.c_str(), nullptr);
}

Effect::Effect(const std::string& module_path, int threads, bool setup)
    : Effect(module_path, ChooseThreads(threads), setup) {}

Effect::Effect(const std::string& module_path, ThreadChoice threads, bool setup) : threads_(std::move(threads)) {
    try {
        module_ = std::make_unique<minihost::Module>(module_path);
        host_ = std::make_unique<minihost::Host>(*module_);
        host_->set_threads(threads_.threads);
        if (setup) {
            Check(host_->GlobalSetup(), "global setup");
            Check(host_->ParamsSetup(), "parameter setup");
            Check(host_->SequenceSetup(), "sequence setup");
            set_up_ = true;
        }
    } catch (const minihost::HostError& e) {
        // The host's own messages begin with the module's path.
        throw Failure(kExitModule, std::string("module ") + e.what());
    }
    if (setup) {
        const auto& params = host_->registered_params();
        if (params.empty() || params[0].param_type != PF_Param_FIX_SLIDER)
            throw Failure(kExitModule, "module " + module_path + ": registers no fixed-point slider");
    }
    // The iteration suite reports each pass over the whole frame; knowing
    // which pass runs turns that into progress over the three.
    host_->set_iterate_hook([this](const minihost::IterateCall& call) {
        pass_.store(call.index);
        return host_->Iterate(call);
    });
    host_->set_progress([this](int64_t done, int64_t total) {
        if (!progress_ || total <= 0) return;
        // Each pass counts as a third of the frame: halfway through pass 1 gives (1 + 0.5) / 3 =
        // 0.5. Any pass index above 2 is counted as the last third.
        const double pass = std::min(2, pass_.load());
        progress_((pass + static_cast<double>(done) / static_cast<double>(total)) / 3.0);
    });
}

Effect::~Effect() {
    if (set_up_ && host_) host_->SequenceSetdown();
}

void Effect::Check(PF_Err err, const char* command) const {
    if (err != PF_Err_NONE)
        throw Failure(kExitModule,
                      "module " + module_->path() + ": " + command + " returned error code " + std::to_string(err));
}

const PF_ParamDef& Effect::slider() const { return host_->registered_params().at(0); }

PF_Fixed Effect::SliderValue(double saturation) const {
    const PF_FixedSliderDef& fd = slider().u.fd;
    const std::string range = FixedText(fd.valid_min) + " to " + FixedText(fd.valid_max);
    // Rounds to the nearest step, so 12.5 becomes 819200. The range is tested on the double
    // because a large number would not fit PF_Fixed, and isfinite is needed because NaN slips past
    // both comparisons.
    const double scaled = std::nearbyint(saturation * 65536.0);
    if (!std::isfinite(saturation) || scaled < fd.valid_min || scaled > fd.valid_max) {
        char given[64];
        std::snprintf(given, sizeof given, "%g", saturation);
        throw Failure(kExitUsage, std::string("--saturation ") + given + ": outside the range of the slider '" +
                                      slider().name + "', " + range);
    }
    return static_cast<PF_Fixed>(scaled);
}

void Effect::set_progress(std::function<void(double)> progress) { progress_ = std::move(progress); }

void Effect::Render(minihost::Image& input, minihost::Image& output, PF_Fixed value) {
    pass_.store(0);
    const auto start = std::chrono::steady_clock::now();
    try {
        const PF_Err err = host_->Render(input, output, value);
        // Time and count are taken before Check can throw, so a frame that returns an error code
        // still counts, while one that ends in a HostError does not.
        render_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames_;
        Check(err, "render");
    } catch (const minihost::HostError& e) {
        throw Failure(kExitModule, std::string("module ") + module_->path() + ": " + e.what());
    }
}

std::string Effect::About() {
    std::string text;
    Check(host_->About(&text), "about");
    return text;
}

}  // namespace ashgrade
