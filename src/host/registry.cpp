/*
 * Maps opaque tokens to host objects through a chained hash table, and keeps the process-wide
 * tallies beside it. Registration and visits take one mutex, and a visit holds it while the
 * callback runs, so an object cannot be unlinked during its use. The tallies are atomics outside
 * that mutex, adjusted by the callers once their own work has succeeded. The failure switches
 * belong to the calling thread and need neither.
 */
#include "host/registry.h"
#include "state/host_hooks.h"

#include <atomic>
#include <mutex>

#include "host/host.h"

namespace {

// One pending failure for each host operation.
static_assert(sizeof(HostHooks::failAfter) / sizeof(int32_t) ==
                  static_cast<size_t>(HostOperation::Unmap) + 1,
              "a host operation without its failure switch");

constexpr size_t kBucketCount = 1024;

// Guards the buckets, their chains and nextSerial. It is not recursive, so a visit callback must
// not register or visit another object.
std::mutex registryLock;
HostObject* buckets[kBucketCount];
uintptr_t nextSerial = 1;

std::atomic<int64_t> liveBlocks{0};
std::atomic<int64_t> liveLocks{0};
std::atomic<int64_t> liveBitmaps{0};
std::atomic<int64_t> blockAllocations{0};
std::atomic<int64_t> blockAllocatedBytes{0};
std::atomic<int64_t> liveBlockBytes{0};
std::atomic<int64_t> peakBlockBytes{0};

size_t BucketOf(uintptr_t token) {
    // Drops the three low bits, zero in every token: tokens 8 and 16 go to buckets 1 and 2.
    // Unshifted, only 128 of the 1024 buckets would be used.
    return (token >> 3) % kBucketCount;
}

HostObject* FindLocked(uintptr_t token) {
    for (HostObject* object = buckets[BucketOf(token)]; object; object = object->next) {
        if (object->token == token) return object;
    }
    return nullptr;
}

}  // namespace

uintptr_t RegisterHostObject(HostObject* object) {
    std::lock_guard<std::mutex> guard(registryLock);
    // Tokens are multiples of 8 and never 0; after a wrap-around a token still in use is
    // passed over.
    for (int attempt = 0; attempt < 64; ++attempt) {
        uintptr_t token = nextSerial << 3;
        nextSerial += 1;
        if (token == 0 || FindLocked(token)) continue;
        object->token = token;
        object->next = buckets[BucketOf(token)];
        buckets[BucketOf(token)] = object;
        return token;
    }
    return 0;
}

bool VisitHostObject(uintptr_t token, HostObjectKind kind, bool remove,
                     void (*visit)(HostObject*, void*), void* context) {
    std::lock_guard<std::mutex> guard(registryLock);
    // Points at the link rather than the object, so unlinking the head of a chain needs no special
    // case.
    HostObject** link = &buckets[BucketOf(token)];
    while (*link && (*link)->token != token)
        link = &(*link)->next;
    HostObject* object = *link;
    if (!object || object->kind != kind) return false;
    if (remove) *link = object->next;
    visit(object, context);
    return true;
}

void AdjustHostCounters(int64_t blocks, int64_t locks, int64_t bitmaps) {
    liveBlocks += blocks;
    liveLocks += locks;
    liveBitmaps += bitmaps;
}

void CountHostAllocation(size_t bytes) {
    blockAllocations += 1;
    blockAllocatedBytes += static_cast<int64_t>(bytes);
}

void AdjustLiveBlockBytes(int64_t delta) {
    const int64_t live = liveBlockBytes += delta;
    int64_t peak = peakBlockBytes.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // one.
    while (live > peak && !peakBlockBytes.compare_exchange_weak(peak, live)) {
    }
}

bool HostShouldFail(HostOperation operation) {
    int32_t& pending = HostHooksOfThread().failAfter[static_cast<int>(operation)];
    if (pending < 0) return false;
    // With a skip of 2, two calls count down to 0 and the third fails, leaving -1, which means
    // off.
    if (pending > 0) {
        pending -= 1;
        return false;
    }
    pending = -1;
    return true;
}

void HostFailAfter(HostOperation operation, int32_t skip) {
    HostHooksOfThread().failAfter[static_cast<int>(operation)] = skip < 0 ? -1 : skip;
}

void HostClearFailures() {
    for (int32_t& pending : HostHooksOfThread().failAfter)
        pending = -1;
}

int64_t HostLiveBlocks() {
    return liveBlocks.load();
}
int64_t HostLiveLocks() {
    return liveLocks.load();
}
int64_t HostLiveBitmaps() {
    return liveBitmaps.load();
}
int64_t HostBlockAllocations() {
    return blockAllocations.load();
}
int64_t HostBlockAllocatedBytes() {
    return blockAllocatedBytes.load();
}

int64_t HostBlockPeakBytes() {
    return peakBlockBytes.load();
}

void HostResetBlockPeak() {
    peakBlockBytes = liveBlockBytes.load();
}
