// The functions the page calls: one frame of a chosen size, its RGBA bytes
// in the module's memory, and a render of it in place at a whole-number
// amount. The effect is driven through its entry point by the embedded host
// on one thread, exactly as the tool and the frei0r filter drive it; the
// pixels are turned between the page's RGBA and the effect's ARGB here only,
// in place, with the faces' shared conversions.
// Every failure is a code the page shows, never a trap of its own making.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "colours_route.h"
#include "effect_info.h"
#include "minihost.h"
#include "pipl.h"

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output);

#define WEB_EXPORT extern "C" __attribute__((visibility("default"), used))

namespace {

const unsigned char kRegistration[] = {
#include "pipl_win.inc"
};

// Codes of the face's own, below the effect's (which are small and positive).
constexpr int kBadSize = -1;      // width or height not at least 1, or a row too long for the host
constexpr int kNoMemory = -2;     // the frame's buffers could not be had
constexpr int kNoFrame = -3;      // render before a frame was opened
constexpr int kSetupFailed = -4;  // global, parameter or sequence setup failed

// The page writes its RGBA frame into `input` and reads it back from there:
// a render turns it into ARGB in place, renders it into `output`, turns
// that back into RGBA and swaps the two, so that no pixel is copied (a
// render through its colours reads the RGBA and writes its lookup as RGBA).
struct Effect {
    std::unique_ptr<minihost::Module> module;
    std::unique_ptr<minihost::Host> host;
    minihost::Image input, output;  // width x height x 4 bytes each, rows packed
    // The page's bands go through their colours where that holds.
    look::ColoursRoute colours;
    int route = 0;  // how the last render went, as velmora_web_route tells it
};

Effect& TheEffect() {
    static Effect effect;
    return effect;
}

int SetUp(Effect& e) {
    if (e.host) return 0;
    e.module = std::make_unique<minihost::Module>(
        "velmora_ashgrade", std::vector<uint8_t>(kRegistration, kRegistration + sizeof kRegistration),
        effect_info::kEntryPoint, &EntryPointFunc);
    e.host = std::make_unique<minihost::Host>(*e.module);
    e.host->set_threads(1);  // the page runs one instance per worker instead
    if (e.host->GlobalSetup() != PF_Err_NONE || e.host->ParamsSetup() != PF_Err_NONE ||
        e.host->SequenceSetup() != PF_Err_NONE) {
        e.host.reset();
        return kSetupFailed;
    }
    return 0;
}

void Release(Effect& e) {
    e.input = minihost::Image();
    e.output = minihost::Image();
}

}  // namespace

// Opens a frame of width x height pixels, replacing the one before; 0 or a
// negative code of the face's own.
WEB_EXPORT int velmora_web_open(int width, int height) {
    Effect& e = TheEffect();
    const int set_up = SetUp(e);
    if (set_up != 0) return set_up;
    Release(e);
    if (width < 1 || height < 1 || width > INT32_MAX / 4) return kBadSize;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    // The frame's two buffers must fit the 32-bit address space with room
    // to spare.
    if (bytes > (uint64_t(1) << 29)) return kBadSize;
    // Images allocate through operator new, which would end the module
    // where exceptions are not caught: try the memory by malloc first.
    void* probe = std::malloc(static_cast<size_t>(bytes) * 2);
    if (probe == nullptr) return kNoMemory;
    std::free(probe);
    e.input = minihost::Image(width, height);
    e.output = minihost::Image(width, height);
    return 0;
}

// The open frame's RGBA bytes, rows packed, for the page to fill and read.
// The same after a render, with the rendered bytes; it may have moved.
WEB_EXPORT uint8_t* velmora_web_buffer() { return TheEffect().input.bytes.data(); }

namespace {

// velmora_web_route's answers: the last render by the module directly as
// asked, or through its colours, or directly though its colours were asked
// for, and why.
int RouteCode(look::ColoursRoute::Way way) {
    switch (way) {
        case look::ColoursRoute::Way::kColours: return 1;
        case look::ColoursRoute::Way::kDirect: return 0;
        case look::ColoursRoute::Way::kSmall: return 2;
        case look::ColoursRoute::Way::kManyColours: return 3;
        case look::ColoursRoute::Way::kNoMemory: return 4;
        case look::ColoursRoute::Way::kEnded: return 5;
    }
    return 0;
}

int RenderFrame(int amount, bool by_colours) {
    Effect& e = TheEffect();
    if (e.input.bytes.empty()) return kNoFrame;
    // The slider's valid range; the page offers no other amount.
    amount = amount < effect_info::kParamValidMin   ? effect_info::kParamValidMin
             : amount > effect_info::kParamValidMax ? effect_info::kParamValidMax
                                                    : amount;
    const PF_Fixed value = static_cast<PF_Fixed>(amount * 65536);
    minihost::Host& host = *e.host;
    const look::FrameModule module = [&host, value](minihost::Image& in, minihost::Image& out) {
        return static_cast<int>(host.Render(in, out, value));
    };
    // Straight from the page's RGBA: only what goes to the module is turned.
    const int err = by_colours ? e.colours.Render(e.input, e.output, module, look::Layout::kRgba)
                               : look::RenderInLayout(e.input, e.output, module, look::Layout::kRgba);
    e.route = by_colours ? RouteCode(e.colours.last()) : 0;
    if (err == 0) std::swap(e.input, e.output);
    return err;
}

}  // namespace

// Renders the open frame in place with the Saturation slider at amount
// (-100 to 100, a whole number as the slider keeps it). Returns the effect's
// code (0 on success) or a negative code of the face's own; on a failure the
// frame is left as it was.
WEB_EXPORT int velmora_web_render(int amount) { return RenderFrame(amount, false); }

// The same bytes, rendered through the frame's colours where it holds far
// fewer colours than pixels and that route has agreed with the module's
// direct render in this instance (look/colours_route.h); else directly.
WEB_EXPORT int velmora_web_render_colours(int amount) { return RenderFrame(amount, true); }

// How the last render went: 0 directly as asked, 1 through its colours; or
// directly though its colours were asked for, because the frame was too
// small (2), held too many colours (3), the route's memory could not be
// had (4), or the route had ended in this instance (5).
WEB_EXPORT int velmora_web_route() { return TheEffect().route; }

// The registration resource's effect name and its version as words, for the
// page's title lines of a baked LUT; empty when the effect cannot be set up.
WEB_EXPORT const char* velmora_web_name() {
    Effect& e = TheEffect();
    return SetUp(e) == 0 ? e.module->pipl().name.c_str() : "";
}

WEB_EXPORT const char* velmora_web_version() {
    static std::string text;
    Effect& e = TheEffect();
    if (SetUp(e) != 0) return "";
    text = minihost::DescribeVersion(e.module->pipl().version);
    return text.c_str();
}
