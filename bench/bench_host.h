// The module the host-level benchmarks load (VELMORA_BENCH_MODULE, set by
// the build) and a host with an applied instance of it.
#pragma once

#include "minihost.h"

namespace bench {

inline const minihost::Module& BenchModule() {
    static minihost::Module module(VELMORA_BENCH_MODULE);
    return module;
}

// A host with an applied instance, its iteration suite on `threads` workers (0: all).
inline void SetUp(minihost::Host& host, int threads) {
    host.set_threads(threads);
    host.GlobalSetup();
    host.ParamsSetup();
    host.SequenceSetup();
}

}  // namespace bench
