// What tests ask of the host layer on their thread: host calls that are to fail, and the value
// the next block is to be filled with.
#pragma once

#include <cstdint>

struct HostHooks {
    // Per HostOperation: the successful calls still allowed before the next one fails, or -1.
    int32_t failAfter[4] = {-1, -1, -1, -1};
    int32_t fillNextBlock = -1;  // byte value of the next block allocated, or -1
};

// The calling thread's hooks.
inline HostHooks& HostHooksOfThread() {
    thread_local HostHooks hooks;
    return hooks;
}
