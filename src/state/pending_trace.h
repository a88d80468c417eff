// The trace a caller asked for the next read on its thread (TeqCodeOneTraceNextRead): kept
// between the call that asks for it and the read that takes it.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

struct PendingTrace {
    CodeOneCandidate* candidates = nullptr;
    int32_t capacity = 0;
    int32_t* count = nullptr;
};

// The calling thread's pending trace.
inline PendingTrace& PendingTraceOfThread() {
    thread_local PendingTrace pending;
    return pending;
}
