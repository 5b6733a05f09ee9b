// The host's records, callbacks, suite broker and threaded iteration suite.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "macho_processor.h"
#include "minihost.h"
#include "pool.h"

namespace minihost {
namespace {

// The utility callbacks carry no context of their own; they act for the host
// whose command is running on this thread.
thread_local Host* g_current = nullptr;

struct CurrentHost {
    Host* previous;
    explicit CurrentHost(Host* h) : previous(g_current) { g_current = h; }
    ~CurrentHost() { g_current = previous; }
};

}  // namespace

struct Callbacks {
    static int Sprintf(char* dst, const char* format, ...) {
        // Bounded by the return-message buffer, the only text the host formats into.
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(dst, PF_RETURN_MSG_LEN, format, args);
        va_end(args);
        return n;
    }
    static char* Strcpy(char* dst, const char* src) {
        // Bounded by a name field: longer text is cut, and always terminated.
        const size_t n = strnlen(src, PF_MAX_NAME_LEN - 1);
        std::memcpy(dst, src, n);
        dst[n] = '\0';
        return dst;
    }
    static PF_Handle NewHandle(uint64_t size) {
        Host* h = g_current;
        if (h == nullptr || h->faults.new_handle_fails) return nullptr;
        return h->handles_.Allocate(size);
    }
    static void DisposeHandle(PF_Handle handle) {
        if (Host* h = g_current) h->handles_.Dispose(handle);
    }
    // A host on macOS makes its handles with the Memory Manager, so its
    // query knows those the effect made there itself; any other handle is
    // not one the host knows, and has size 0.
    static uint64_t HandleSize(PF_Handle handle) {
        Host* h = g_current;
        if (h == nullptr || handle == nullptr) return 0;
        if (h->handles_.owns(handle)) return h->handles_.size_of(handle);
        return MemoryManagerLedger().size_of(handle);
    }
    static PF_Err AddParam(PF_ProgPtr effect_ref, A_long index, PF_ParamDef* def) {
        Host* h = static_cast<Host*>(effect_ref);
        if (h == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (h->faults.add_param_result != 0) return h->faults.add_param_result;
        PF_ParamDef copy;  // byte for byte, padding included, as the effect filled it
        std::memcpy(&copy, def, sizeof copy);
        if (index < 0 || static_cast<size_t>(index) >= h->params_.size()) {
            h->params_.push_back(copy);
        } else {
            h->params_.insert(h->params_.begin() + index, copy);
        }
        return PF_Err_NONE;
    }
    static int32_t Acquire(const char* name, int32_t version, const void** suite) {
        Host* h = g_current;
        return h == nullptr ? 1 : h->Acquire(name, version, suite);
    }
    static int32_t Release(const char* name, int32_t version) {
        Host* h = g_current;
        return h == nullptr ? 1 : h->Release(name, version);
    }
    static PF_Err Iterate(PF_InData* in_data, A_long base, A_long final_, PF_LayerDef* src, const PF_Rect* area,
                          void* refcon, PF_IteratePixel8Func fn, PF_LayerDef* dst) {
        Host* h = in_data != nullptr ? static_cast<Host*>(in_data->host_private) : nullptr;
        if (h == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return h->RunIterate(in_data, base, final_, src, area, refcon, fn, dst);
    }
};

Host::Host(const Module& module) : module_(module) {
    utils_.ansi_sprintf = &Callbacks::Sprintf;
    // The arm64 slice of the macOS bundle passes variadic arguments its own way.
    if (module.macho_cputype() != 0) utils_.ansi_sprintf = SprintfForMacho(module.macho_cputype(), utils_.ansi_sprintf);
    utils_.ansi_strcpy = &Callbacks::Strcpy;
    iterate8_.iterate = &Callbacks::Iterate;
    broker_.AcquireSuite = &Callbacks::Acquire;
    broker_.ReleaseSuite = &Callbacks::Release;
    in_data.add_param = &Callbacks::AddParam;
    in_data.effect_ref = this;
    in_data.utils = &utils_;
    in_data.host_private = this;
    SyncFaults();
    set_threads(0);
}

Host::~Host() = default;

// The pool itself is made by the first iteration that needs it, so that a
// host whose count is set after construction starts its threads once.
void Host::set_threads(int threads) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_ = threads;
    pool_.reset();
}

WorkerPool* Host::pool() {
    if (threads_ <= 1) return nullptr;
    if (!pool_) pool_ = std::make_unique<WorkerPool>(threads_ - 1);  // the calling thread is the last
    return pool_.get();
}

void Host::SyncFaults() {
    utils_.host_new_handle = faults.no_new_handle ? nullptr : &Callbacks::NewHandle;
    utils_.host_dispose_handle = faults.no_dispose_handle ? nullptr : &Callbacks::DisposeHandle;
    utils_.host_get_handle_size = faults.no_handle_size ? nullptr : &Callbacks::HandleSize;
    in_data.pica_basicP = faults.no_broker ? nullptr : &broker_;
}

PF_Err Host::Call(PF_Cmd cmd, PF_ParamDef* params[], PF_LayerDef* output) {
    SyncFaults();
    call_index_ = 0;
    CurrentHost current(this);
    const PF_Err err = module_.entry()(cmd, &in_data, &out_data, params, output);
    // The host keeps the instance's handle and hands it back on later commands.
    if (cmd == PF_Cmd_SEQUENCE_SETUP || cmd == PF_Cmd_SEQUENCE_RESETUP || cmd == PF_Cmd_SEQUENCE_SETDOWN)
        in_data.sequence_data = out_data.sequence_data;
    return err;
}

PF_Err Host::About(std::string* text) {
    std::memset(out_data.return_msg, 0, sizeof out_data.return_msg);
    const PF_Err err = Call(PF_Cmd_ABOUT);
    if (text != nullptr) *text = out_data.return_msg;
    return err;
}

PF_Err Host::GlobalSetup() {
    out_data.my_version = 0;
    out_data.out_flags = 0;
    const PF_Err err = Call(PF_Cmd_GLOBAL_SETUP);
    if (err != PF_Err_NONE) return err;
    // A host refuses a module whose resource disagrees with what it reports.
    const PiplInfo& pipl = module_.pipl();
    char why[200];
    if (out_data.my_version != pipl.version) {
        std::snprintf(why, sizeof why, "version mismatch: global setup reports 0x%X, the registration resource 0x%X",
                      out_data.my_version, pipl.version);
        throw HostError(module_.path() + ": " + why);
    }
    if (static_cast<uint32_t>(out_data.out_flags) != pipl.global_out_flags) {
        std::snprintf(why, sizeof why,
                      "global flags mismatch: global setup reports 0x%X, the registration resource 0x%X",
                      static_cast<uint32_t>(out_data.out_flags), pipl.global_out_flags);
        throw HostError(module_.path() + ": " + why);
    }
    return err;
}

PF_Err Host::ParamsSetup() {
    params_.clear();
    out_data.num_params = 1;  // the input layer
    return Call(PF_Cmd_PARAMS_SETUP);
}

PF_Err Host::SequenceSetup() { return Call(PF_Cmd_SEQUENCE_SETUP); }
PF_Err Host::SequenceResetup() { return Call(PF_Cmd_SEQUENCE_RESETUP); }
PF_Err Host::SequenceSetdown() { return Call(PF_Cmd_SEQUENCE_SETDOWN); }

PF_Err Host::Render(Image& input, Image& output, PF_Fixed saturation) {
    if (input.width != output.width || input.height != output.height)
        throw HostError("render: input and output worlds differ in size");
    layer_param_ = PF_ParamDef{};
    layer_param_.param_type = PF_Param_LAYER;
    layer_param_.u.ld = input.world();
    slider_param_ = PF_ParamDef{};
    slider_param_.uu_id = 1;
    slider_param_.param_type = PF_Param_FIX_SLIDER;
    slider_param_.u.fd.value = saturation;
    PF_ParamDef* params[] = {&layer_param_, &slider_param_};
    PF_LayerDef out = output.world();
    return Call(PF_Cmd_RENDER, params, &out);
}

int32_t Host::Acquire(const char* name, int32_t version, const void** suite) {
    if (faults.acquire_fails) return 1;
    if (faults.acquire_yields_null) {
        *suite = nullptr;
        return 0;
    }
    if (name == nullptr || std::strcmp(name, kPFIterate8Suite) != 0 || version != kPFIterate8SuiteVersion1) return 1;
    *suite = &iterate8_;
    std::lock_guard<std::mutex> lock(ledger_mutex_);
    ++acquires_[{name, version}];
    return 0;
}

int32_t Host::Release(const char* name, int32_t version) {
    std::lock_guard<std::mutex> lock(ledger_mutex_);
    ++releases_[{name != nullptr ? name : "", version}];
    return 0;
}

int Host::acquires(const std::string& name, int32_t version) const {
    std::lock_guard<std::mutex> lock(ledger_mutex_);
    auto it = acquires_.find({name, version});
    return it == acquires_.end() ? 0 : it->second;
}

int Host::releases(const std::string& name, int32_t version) const {
    std::lock_guard<std::mutex> lock(ledger_mutex_);
    auto it = releases_.find({name, version});
    return it == releases_.end() ? 0 : it->second;
}

PF_Err Host::RunIterate(PF_InData* in, A_long base, A_long final_, PF_LayerDef* src, const PF_Rect* area, void* refcon,
                        PF_IteratePixel8Func fn, PF_LayerDef* dst) {
    const IterateCall call{call_index_++, in, base, final_, src, area, refcon, fn, dst};
    ++iterate_calls_;
    return hook_ ? hook_(call) : Iterate(call);
}

namespace {

// Counters the workers write, each on a cache line of its own, apart from
// everything they only read.
struct alignas(64) Counter {
    std::atomic<int64_t> value;
};

// The part of the destination an iteration covers, in `r`: the world, cut to
// the call's area. PF_Err_BAD_CALLBACK_PARAM for a call that cannot be made
// safely; `empty` when there is nothing to do.
PF_Err IterateArea(const IterateCall& call, PF_Rect& r, bool& empty) {
    if (call.fn == nullptr || call.dst == nullptr || call.src == nullptr || call.dst->data == nullptr ||
        call.src->data == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    r = PF_Rect{0, 0, call.dst->width, call.dst->height};
    if (call.area != nullptr) {
        r.left = std::max(r.left, call.area->left);
        r.top = std::max(r.top, call.area->top);
        r.right = std::min(r.right, call.area->right);
        r.bottom = std::min(r.bottom, call.area->bottom);
    }
    // Each world's rows must hold its pixels: with fewer row bytes than
    // width x 4, rows would overlap and the last one run past the buffer.
    auto rows_hold = [](const PF_LayerDef* w) {
        return w->width >= 0 && w->height >= 0 && int64_t(w->rowbytes) >= int64_t(w->width) * 4;
    };
    if (!rows_hold(call.src) || !rows_hold(call.dst)) return PF_Err_BAD_CALLBACK_PARAM;
    // The source pixel at each position must exist.
    if (r.right > call.src->width || r.bottom > call.src->height) return PF_Err_BAD_CALLBACK_PARAM;
    empty = r.right <= r.left || r.bottom <= r.top;
    return PF_Err_NONE;
}

// The rows handed out to the workers. Chunks shrink with the rows left (a
// quarter of each worker's share of them, down to a floor), so that the
// first grabs are large and the last are small enough that all workers
// finish close together.
struct RowChunks {
    int64_t rows;
    int64_t workers;
    int64_t min_chunk = std::max<int64_t>(1, rows / (workers * 64));
    Counter next_row{{0}};

    bool Grab(int64_t& begin, int64_t& end) {
        int64_t at = next_row.value.load(std::memory_order_relaxed);
        int64_t size;
        do {
            if (at >= rows) return false;
            size = std::max(min_chunk, (rows - at) / (workers * 4));
        } while (!next_row.value.compare_exchange_weak(at, at + size, std::memory_order_relaxed));
        begin = at;
        end = std::min(rows, at + size);
        return true;
    }
};

}  // namespace

PF_Err Host::Iterate(const IterateCall& call) {
    PF_Rect r{};
    bool empty = false;
    if (const PF_Err err = IterateArea(call, r, empty); err != PF_Err_NONE || empty) return err;

    const int64_t rows = r.bottom - r.top;
    const Faults::PixelFault fault = faults.pixel;
    const bool inject = fault.pass == call.index;
    Counter rows_done{{0}};
    // The earliest failing pixel, as an index in row-major order, and its code.
    Counter first_fail{{std::numeric_limits<int64_t>::max()}};
    std::mutex fail_mutex;
    PF_Err fail_code = PF_Err_NONE;
    const int workers = threads_ > 1 ? threads_ : 1;
    RowChunks chunks{rows, workers};
    auto grab = [&](int64_t& begin, int64_t& end) { return chunks.Grab(begin, end); };

    auto work = [&] {
        // The worker's own copies of what it reads for every pixel: the
        // per-pixel call is opaque, so anything reached by reference would be
        // read again from the caller's frame after each call.
        const PF_IteratePixel8Func fn = call.fn;
        void* const refcon = call.refcon;
        const int32_t top = r.top, left = r.left, right = r.right, width = call.dst->width;
        uint8_t* const src = reinterpret_cast<uint8_t*>(call.src->data);
        uint8_t* const dst = reinterpret_cast<uint8_t*>(call.dst->data);
        const int64_t src_rowbytes = call.src->rowbytes, dst_rowbytes = call.dst->rowbytes;
        for (;;) {
            int64_t begin, end;
            if (!grab(begin, end)) return;
            for (int64_t i = begin; i < end; ++i) {
                const int32_t y = static_cast<int32_t>(top + i);
                if (int64_t(y) * width >= first_fail.value.load(std::memory_order_relaxed)) return;
                PF_Pixel* const s = reinterpret_cast<PF_Pixel*>(src + y * src_rowbytes);
                PF_Pixel* const d = reinterpret_cast<PF_Pixel*>(dst + y * dst_rowbytes);
                const bool inject_here = inject && y == fault.y;
                for (int32_t x = left; x < right; ++x) {
                    PF_Err err = fn(refcon, x, y, s + x, d + x);
                    if (inject_here && x == fault.x) err = fault.code;
                    if (err != PF_Err_NONE) {
                        const int64_t at = int64_t(y) * width + x;
                        std::lock_guard<std::mutex> lock(fail_mutex);
                        if (at < first_fail.value.load()) {
                            first_fail.value.store(at);
                            fail_code = err;
                        }
                        return;
                    }
                }
            }
            const int64_t done = rows_done.value.fetch_add(end - begin) + (end - begin);
            if (progress_)
                progress_(call.progress_base + (int64_t(call.progress_final) - call.progress_base) * done / rows,
                          call.progress_final);
        }
    };
    if (workers > 1 && rows > 1 && rows * (int64_t(r.right) - r.left) >= shared_from_) {
        const std::function<void()> job = work;
        pool()->Run(job);
    } else {
        work();
    }
    return fail_code;
}

}  // namespace minihost
