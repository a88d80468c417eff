// Internal side of the host layer: the bitmap queries the reader uses, and the counters and
// failure switch that tests use to prove that no block or lock is lost.
#pragma once

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>

// Description of a host bitmap; the same layout as the leading fields of CodeOneImage.
struct HostBitmapDescription {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t widthBytes;
    uint16_t planes;
    uint16_t bitsPixel;
    void* bits;
};

static_assert(offsetof(HostBitmapDescription, width) == offsetof(CodeOneImage, width));
static_assert(offsetof(HostBitmapDescription, height) == offsetof(CodeOneImage, height));
static_assert(offsetof(HostBitmapDescription, widthBytes) == offsetof(CodeOneImage, bytesPerRow));
static_assert(offsetof(HostBitmapDescription, planes) == offsetof(CodeOneImage, planes));
static_assert(offsetof(HostBitmapDescription, bitsPixel) == offsetof(CodeOneImage, bitsPerPixel));
static_assert(offsetof(HostBitmapDescription, bits) == offsetof(CodeOneImage, bits));
static_assert(sizeof(HostBitmapDescription) == offsetof(CodeOneImage, rows));

// Fills `out` with the bitmap's description (`bits` is null: the bits are fetched with
// HostGetBitmapBits). Returns the bytes written, or 0 for an unknown handle or a buffer
// smaller than the description.
int32_t HostGetBitmapObject(CodeOneHostBitmap bitmap, int32_t bytes, void* out);

// Copies up to `bytes` bytes of the bitmap's bits into `out`. Returns the bytes copied, or 0
// for an unknown handle.
int32_t HostGetBitmapBits(CodeOneHostBitmap bitmap, int32_t bytes, void* out);

// Host operations that tests can make fail. Unmap fails a munmap of the memory blocks as a
// system that takes back only whole mappings fails a partial one: it returns an error and
// unmaps nothing.
enum class HostOperation { Allocate, Lock, BitmapBits, Unmap };

// Makes the call to `operation` that comes after `skip` successful ones fail, once, on this
// thread. Allocate covers CodeOneHostAlloc and CodeOneHostReAlloc.
void HostFailAfter(HostOperation operation, int32_t skip);

// Cancels every pending failure of this thread.
void HostClearFailures();

// Fills the next memory block allocated on this thread with `value`, even a zero-initialised
// one (-1 cancels): tests show with it that a reader never reads bytes it has not written.
void HostFillNextBlock(int32_t value);

// Live objects of the whole process: blocks, locks held on them, bitmaps.
int64_t HostLiveBlocks();
int64_t HostLiveLocks();
int64_t HostLiveBitmaps();

// Successful allocations and reallocations of memory blocks in the whole process so far, and
// the bytes they asked for: a benchmark takes the difference across one read.
int64_t HostBlockAllocations();
int64_t HostBlockAllocatedBytes();

// The most bytes live memory blocks of the whole process held at once since the last reset
// (HostResetBlockPeak sets it to what they hold now): a benchmark's peak of one read.
int64_t HostBlockPeakBytes();
void HostResetBlockPeak();
