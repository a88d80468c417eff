// Checked handles: every host object is found through a registry keyed by an opaque token,
// so that an unknown or freed handle is recognised instead of being dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HostObjectKind : uint8_t { Memory, Bitmap };

// The mapping that holds a memory block's storage of its own; length 0 for malloc storage.
struct HostMapping {
    uint8_t* start = nullptr;
    size_t length = 0;
};

struct HostObject {
    HostObject* next;  // chain of the registry bucket
    uintptr_t token;   // the handle's value
    HostObjectKind kind;
    uint8_t* bytes;       // memory: the block; bitmap: its bits
    size_t size;          // bytes at `bytes`
    HostMapping mapping;  // memory: its own mapping, none when from malloc
    int32_t lockCount;    // memory blocks only
    int32_t width;        // bitmaps only
    int32_t height;
    int32_t widthBytes;
    uint16_t planes;
    uint16_t bitsPixel;
};

// Registers a new object (the caller has filled everything but next and token); returns its
// token, or 0 when the registry cannot take it.
uintptr_t RegisterHostObject(HostObject* object);

// Runs `action` on the object of `token` and `kind` under the registry's lock; returns false
// (without calling it) when there is no such object. With `remove` the object is taken out of
// the registry before `action` runs, and `action` must free it.
template <typename Action>
bool WithHostObject(uintptr_t token, HostObjectKind kind, bool remove, Action&& action);

// Implementation detail of WithHostObject: finds (and optionally unlinks) the object with the
// registry locked; `visit(object, context)` runs before the lock is released.
bool VisitHostObject(uintptr_t token, HostObjectKind kind, bool remove,
                     void (*visit)(HostObject*, void*), void* context);

template <typename Action>
bool WithHostObject(uintptr_t token, HostObjectKind kind, bool remove, Action&& action) {
    return VisitHostObject(
        token, kind, remove,
        [](HostObject* object, void* context) { (*static_cast<Action*>(context))(object); },
        &action);
}

// Counters kept by the registry's users.
void AdjustHostCounters(int64_t blocks, int64_t locks, int64_t bitmaps);

// Counts one successful allocation or reallocation of a memory block of `bytes` bytes.
void CountHostAllocation(size_t bytes);

// Changes the bytes held by live memory blocks, keeping their peak.
void AdjustLiveBlockBytes(int64_t delta);

// One-shot failure switch: true when this call to `operation` must fail.
enum class HostOperation;
bool HostShouldFail(HostOperation operation);
