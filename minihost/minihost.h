// minihost: an embedded host for the plug-in module.
//
// It plays the host application's part: loads a module file, reads and checks
// its registration resource, keeps the records, implements every callback
// and suite the effect relies on, and drives one applied instance through its
// life. The tests and the command-line tool both stand on it, so what they
// see is what the shipped module does inside a host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_api.h"
#include "host_error.h"
#include "pipl.h"

namespace minihost {

class WorkerPool;  // pool.h

// A loaded module file. Loading reads the registration resource, checks that
// it describes an effect whose code property names the entry point, and
// resolves that entry point. On Linux the path may also name the macOS
// bundle (its folder or its executable): its slice for this processor is
// loaded by minihost's own Mach-O loader (module_macho.h).
class Module {
public:
    explicit Module(const std::string& path);
    // A module linked into the host's own binary, described by its name, the
    // bytes of its registration resource and the entry point it was linked
    // with. The resource is checked as a file's would be, and must name that
    // entry point; nothing is loaded or unloaded.
    Module(const std::string& name, const std::vector<uint8_t>& pipl_bytes, const std::string& entry_name,
           PF_EntryPointFunc entry_point);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
    PF_EntryPointFunc entry() const { return entry_; }
    const PiplInfo& pipl() const { return pipl_; }
    const std::vector<uint8_t>& pipl_bytes() const { return pipl_bytes_; }
    // The Mach-O processor type of the slice loaded, 0 for any other module.
    uint32_t macho_cputype() const { return macho_cputype_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    size_t macho_size_ = 0;  // with handle_ the loader's mapping, when macho_cputype_ is not 0
    uint32_t macho_cputype_ = 0;
    PF_EntryPointFunc entry_ = nullptr;
    std::vector<uint8_t> pipl_bytes_;
    PiplInfo pipl_;
};

// A world owned by the host: width x height pixels, rows rowbytes apart.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowbytes = 0;
    std::vector<uint8_t> bytes;

    Image() = default;
    // rowbytes 0 means tightly packed; larger values leave padding per row.
    Image(int32_t w, int32_t h, int32_t row_bytes = 0);
    PF_Pixel* row(int32_t y) { return reinterpret_cast<PF_Pixel*>(bytes.data() + static_cast<size_t>(y) * rowbytes); }
    const PF_Pixel* row(int32_t y) const {
        return reinterpret_cast<const PF_Pixel*>(bytes.data() + static_cast<size_t>(y) * rowbytes);
    }
    PF_Pixel& at(int32_t x, int32_t y) { return row(y)[x]; }
    const PF_Pixel& at(int32_t x, int32_t y) const { return row(y)[x]; }
    // A world describing this image, its extent the whole frame.
    PF_LayerDef world();
};

// Live handles, so that tests can show no leak and no double dispose.
class HandleLedger {
public:
    PF_Handle Allocate(uint64_t size);  // null when the allocation fails
    void Dispose(PF_Handle h);          // an unknown handle counts as a bad dispose, nothing freed
    size_t live() const;
    uint64_t allocations() const;
    uint64_t disposals() const;
    uint64_t bad_disposals() const;
    bool owns(PF_Handle h) const;
    uint64_t size_of(PF_Handle h) const;
    ~HandleLedger();

private:
    struct Block {
        void* data;  // what the handle points at: the block's pointer
        uint64_t size;
    };
    mutable std::mutex mutex_;
    std::map<PF_Handle, Block*> live_;
    uint64_t allocations_ = 0, disposals_ = 0, bad_disposals_ = 0;
};

// The Memory Manager stand-in the Linux development build supplies for the
// macOS behaviour: NewHandle and DisposeHandle, exported by the executable,
// keep their handles here.
HandleLedger& MemoryManagerLedger();

// One iterate call as the suite received it.
struct IterateCall {
    int index;  // 0 for the first call of a command, 1 for the next, ...
    PF_InData* in_data;
    A_long progress_base;
    A_long progress_final;
    PF_LayerDef* src;
    const PF_Rect* area;
    void* refcon;
    PF_IteratePixel8Func fn;
    PF_LayerDef* dst;
};

// Faults the host can be told to commit, for tests.
struct Faults {
    bool no_broker = false;            // PF_InData carries no suite broker
    bool acquire_fails = false;        // the broker's acquire returns an error
    bool acquire_yields_null = false;  // the broker's acquire returns 0 and no suite
    bool new_handle_fails = false;     // the new-handle callback returns null
    bool no_new_handle = false;        // the new-handle slot is empty
    bool no_dispose_handle = false;    // the dispose-handle slot is empty
    bool no_handle_size = false;       // the handle-size slot is empty
    PF_Err add_param_result = 0;       // add-parameter returns this (and registers nothing if non-zero)
    // The per-pixel result at (x, y) of iterate call number pass is replaced by code.
    struct PixelFault {
        int pass = -1;
        int32_t x = 0, y = 0;
        PF_Err code = 0;
    } pixel;
};

class Host {
public:
    explicit Host(const Module& module);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Worker threads of the iteration suite: 0 means one per hardware thread.
    // They are started by the first iteration that spreads rows over them.
    void set_threads(int threads);
    int threads() const { return threads_; }
    // Areas of fewer pixels are iterated on the calling thread alone, where
    // waking the workers would cost more than they save (0: every area of
    // two rows or more is shared out).
    void set_shared_from(int64_t pixels) { shared_from_ = pixels; }

    // Those workers, started now if they were not (null on one thread), for
    // a caller that shares out work of its own between renders, never
    // during one, so that one process starts one set of threads.
    WorkerPool* pool();

    // Called with (done, total) as rows complete, from any worker thread.
    void set_progress(std::function<void(int64_t, int64_t)> progress) { progress_ = std::move(progress); }

    // Replaces the suite's own iteration: the hook sees each call and may run
    // it with Iterate(), run the pass on chosen pixels itself, or fail it.
    void set_iterate_hook(std::function<PF_Err(const IterateCall&)> hook) { hook_ = std::move(hook); }

    Faults faults;

    // The records as the host keeps them between commands.
    PF_InData in_data{};
    PF_OutData out_data{};

    // Sends one command to the module with the host's records.
    PF_Err Call(PF_Cmd cmd, PF_ParamDef* params[] = nullptr, PF_LayerDef* output = nullptr);

    // The instance's life, as a host drives it. Each returns the effect's code.
    PF_Err About(std::string* text);
    PF_Err GlobalSetup();  // also checks version and flags against the resource
    PF_Err ParamsSetup();
    PF_Err SequenceSetup();
    PF_Err SequenceResetup();
    PF_Err SequenceSetdown();
    // Renders input into output (same size) with the slider at saturation (16.16).
    PF_Err Render(Image& input, Image& output, PF_Fixed saturation);

    // The suite's own iteration: every pixel of the destination (or the area),
    // rows spread over the worker pool; stops at the first failure.
    PF_Err Iterate(const IterateCall& call);

    // Ledgers.
    HandleLedger& handles() { return handles_; }
    const std::vector<PF_ParamDef>& registered_params() const { return params_; }
    int acquires(const std::string& name, int32_t version) const;
    int releases(const std::string& name, int32_t version) const;
    int iterate_calls() const { return iterate_calls_; }

    const Module& module() const { return module_; }

private:
    friend struct Callbacks;

    void SyncFaults();
    int32_t Acquire(const char* name, int32_t version, const void** suite);
    int32_t Release(const char* name, int32_t version);
    PF_Err RunIterate(PF_InData* in_data, A_long base, A_long final_, PF_LayerDef* src, const PF_Rect* area,
                      void* refcon, PF_IteratePixel8Func fn, PF_LayerDef* dst);

    const Module& module_;
    PF_UtilCallbacks utils_{};
    SPBasicSuite broker_{};
    PF_Iterate8Suite1 iterate8_{};
    HandleLedger handles_;
    std::vector<PF_ParamDef> params_;
    mutable std::mutex ledger_mutex_;
    std::map<std::pair<std::string, int32_t>, int> acquires_, releases_;
    int iterate_calls_ = 0;
    int call_index_ = 0;
    int threads_ = 0;
    int64_t shared_from_ = 0;
    std::unique_ptr<WorkerPool> pool_;
    std::function<void(int64_t, int64_t)> progress_;
    std::function<PF_Err(const IterateCall&)> hook_;
    PF_ParamDef layer_param_{};
    PF_ParamDef slider_param_{};
};

}  // namespace minihost
