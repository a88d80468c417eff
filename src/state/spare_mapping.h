// The mapping of the last large block a thread gave back (host/memory.cpp), kept for the
// thread's next large block that need not be cleared: a read's working copy then reuses the
// pages the last read's copy had faulted in instead of the kernel's zeroing fresh ones.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpareMapping {
    uint8_t* start = nullptr;  // the whole mapping; null when there is none
    size_t length = 0;
    uint8_t* block = nullptr;  // the aligned start of the block it held
    size_t usable = 0;         // bytes from there to the mapping's end
    ~SpareMapping();           // releases the mapping (host/memory.cpp)
};

// The calling thread's spare mapping.
inline SpareMapping& SpareMappingOfThread() {
    thread_local SpareMapping spare;
    return spare;
}
