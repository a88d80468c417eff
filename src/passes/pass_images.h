// The images the passes make and the plain scans they run on them: a pass image's frame and
// read, its symbols mapped into the working image and added to the read's results (a symbol
// found before is not added again), the affine map of a window, and the host memory of pass
// images.
#pragma once

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "state/pass_state.h"
#include "state/reader_state.h"

// A pass image the scan reads as its own: 1 bit (set bits dark unless zeroIsDark) or 8 bits.
struct PassImage {
    uint8_t* bits;
    int32_t width, height, stride;
    int16_t bitsPerPixel;
    uint8_t zeroIsDark;
};

// The affine map of a pass image into the working image, in continuous coordinates (pixel i
// covers i to i + 1): pass point (u, v) lies at (ox + ux * u + vx * v, oy + uy * u + vy * v).
struct PassMap {
    double ox, oy;
    double ux, uy;
    double vx, vy;
};

// Where pass point (u, v) lies in the working image, both continuous.
void MapPoint(const PassMap& map, double u, double v, double* x, double* y);

// The map of a window centred on the middle of pixel (cx, cy) of the working image, `width` x
// `height` pass pixels, turned so that its u axis runs along `degrees` (counter-clockwise as the
// image is seen) and enlarged `scale` times.
PassMap WindowMap(double cx, double cy, int32_t width, int32_t height, double degrees,
                  double scale);

// Reads `image` with the plain scan into the nested state's results, searching the region
// given for up to `maxSymbols` symbols and testing at most `candidateBudget` candidates; its
// edge followers take the steps the pass images have left (work.followBudget), at most so many
// or so many a pixel it scans. Returns the scan's outcome.
Outcome ReadPassImage(PassState& work, const PassImage& image, int32_t left, int32_t top,
                      int32_t width, int32_t height, int32_t maxSymbols, int64_t candidateBudget);

// Forgets the symbols of the last pass image read.
void ReleaseNestedResults(PassState& work);

// Moves the symbols of the last pass image read into the read's results, mapped through `map`
// and reported as read by `pass`, as long as the read wants more; sets *taken when one was
// added. Returns kOk, or kNoMemory when one could not be added.
Outcome TakeNestedResults(ReaderState& state, PassState& work, const PassMap& map, int32_t pass,
                          bool* taken);

// Adds a symbol read by a pass at `place` (working image coordinates) to the read's results, its
// box the bounds of its corners.
Outcome AppendPlaced(ReaderState& state, const SymbolPlace& place, int32_t versionIndex,
                     int32_t margin, const uint8_t* data, int32_t dataLength,
                     const SymbolContent& content);

// Whether (x, y) lies inside a symbol of the read's results, its box grown by `margin` pixels.
bool InsideKnown(const ReaderState& state, double x, double y, double margin);

// The bounds of a place's corners.
struct PlaceBounds {
    double x0, y0, x1, y1;
};
PlaceBounds BoundsOf(const SymbolPlace& place);

// A block of host memory for a pass image, freed when it goes out of scope.
class PassBlock {
public:
    explicit PassBlock(size_t bytes) {
        block_ = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
        if (block_) bytes_ = static_cast<uint8_t*>(CodeOneHostLock(block_));
    }
    PassBlock(const PassBlock&) = delete;
    PassBlock& operator=(const PassBlock&) = delete;
    ~PassBlock() {
        if (!block_) return;
        CodeOneHostUnlock(block_);
        CodeOneHostFree(block_);
    }
    uint8_t* bytes() const { return bytes_; }

private:
    CodeOneHostMemory block_ = nullptr;
    uint8_t* bytes_ = nullptr;
};

// Host memory that the windows of a read share: grown when a window needs more, freed when the
// windows are done, so that each window does not map and fault in pages of its own.
class WindowMemory {
public:
    WindowMemory() = default;
    WindowMemory(const WindowMemory&) = delete;
    WindowMemory& operator=(const WindowMemory&) = delete;
    ~WindowMemory() {
        for (Part& part : parts_)
            Release(part);
    }
    // `bytes` bytes of part k (0 to 2), or null.
    uint8_t* Get(int32_t k, size_t bytes) {
        Part& part = parts_[k];
        if (part.capacity >= bytes && part.bytes) return part.bytes;
        Release(part);
        part.block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, bytes);
        if (!part.block) return nullptr;
        part.bytes = static_cast<uint8_t*>(CodeOneHostLock(part.block));
        if (!part.bytes) {
            Release(part);
            return nullptr;
        }
        part.capacity = bytes;
        return part.bytes;
    }

private:
    struct Part {
        CodeOneHostMemory block = nullptr;
        uint8_t* bytes = nullptr;
        size_t capacity = 0;
    };
    static void Release(Part& part) {
        if (part.block) {
            if (part.bytes) CodeOneHostUnlock(part.block);
            CodeOneHostFree(part.block);
        }
        part = Part{};
    }
    Part parts_[3];
};
