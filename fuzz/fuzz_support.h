// Helpers shared by the fuzz targets: reading fuzzer bytes as fields, options records built
// from them, and the checks every target makes after a read: the result list is well formed,
// the caller's records are unchanged outside the out fields, and no host block or lock is left.
#pragma once

#include <codeone/codeone.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"

namespace fuzzsupport {

// Reports a broken property and stops, so that libFuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void Require(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// Reads little-endian fields from the front of the input; past its end every field is 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int8_t I8() { return static_cast<int8_t>(U8()); }

    const uint8_t* Rest() const { return data_ + offset_; }
    size_t RestSize() const { return size_ - offset_; }

private:
    uint64_t Take(size_t count) {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            uint64_t byte = offset_ < size_ ? data_[offset_++] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// With CODEONE_FUZZ_VERBOSE set, prints each read's status: to see where seeds get to.
inline void ReportStatus(int32_t status) {
    static const bool verbose = std::getenv("CODEONE_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "status %d\n", status);
}

// Sentinels written into the out fields before a read: a read either leaves all three or
// replaces all three.
constexpr int32_t kMarkedCount = -7;
inline CodeOneHostMemory MarkedBlock() {
    // Host handles are multiples of 8: an odd value is never a block a read hands over.
    return reinterpret_cast<CodeOneHostMemory>(uintptr_t{0x5151});
}

// An options record whose bytes come from the fuzzer, stored in a heap buffer exactly as long
// as the record the caller claims (the short record ends before the colour references), so
// that the address sanitizer sees any access beyond it. 30 bytes of input.
struct FuzzedOptions {
    std::vector<uint8_t> storage;

    CodeOneReadOptions* Get() { return reinterpret_cast<CodeOneReadOptions*>(storage.data()); }

    // The defaults of TeqCodeOneReadInit on a full record, with the finder search on.
    static FuzzedOptions Defaults() {
        FuzzedOptions defaults;
        defaults.storage.assign(CODEONE_OPTIONS_FULL_SIZE, 0);
        TeqCodeOneReadInit(defaults.Get(), CODEONE_OPTIONS_FULL_SIZE);
        defaults.Get()->searchMask = CODEONE_SEARCH_FINDERS;
        defaults.MarkOutFields();
        return defaults;
    }

    void MarkOutFields() {
        Get()->resultCount = kMarkedCount;
        Get()->resultPointer = Get();
        Get()->resultBlock = MarkedBlock();
    }

    explicit FuzzedOptions(ByteReader& in) {
        uint8_t sizeChoice = in.U8();
        bool extended = sizeChoice >= 128;
        const uint32_t size = extended ? CODEONE_OPTIONS_BASE_SIZE + (sizeChoice - 127u)
                                       : CODEONE_OPTIONS_BASE_SIZE - (sizeChoice & 3u);
        // A caller's record holds at least the bytes its size field counts.
        storage.assign(
            extended ? std::max(size, CODEONE_OPTIONS_LONG_SIZE) : CODEONE_OPTIONS_BASE_SIZE, 0);
        CodeOneReadOptions* options = Get();
        options->size = size;
        options->unitsMode = in.I8();
        options->regionLeft = in.I32();
        options->regionTop = in.I32();
        options->regionWidth = in.I32();
        options->regionHeight = in.I32();
        options->searchMask = in.U8();
        options->optionFlags = in.U16();
        options->maxSymbols = in.I8();
        uint32_t dark = in.U32();
        uint32_t light = in.U32();
        if (extended) {
            options->darkReference = dark;
            options->lightReference = light;
        }
        // The long record's passes (few, so that a run stays short) and result form, and the
        // pixels record's grey levels or RGBA and BGRA pixels.
        const uint8_t passes = in.U8();
        if (size >= CODEONE_OPTIONS_LONG_SIZE) {
            options->passes = passes & CODEONE_PASS_ALL;
            options->resultForm = (passes & 0x80) ? CODEONE_RESULT_FORM_GEOMETRY : 0;
        }
        if (size >= CODEONE_OPTIONS_PIXELS_SIZE) {
            const int32_t alpha = (light & 1) ? CODEONE_PIXELS_BGRA : CODEONE_PIXELS_RGBA;
            options->pixelFormat = (passes & 0x40)   ? CODEONE_PIXELS_GREY
                                   : (passes & 0x20) ? alpha
                                                     : CODEONE_PIXELS_STANDARD;
        }
        MarkOutFields();
    }

private:
    FuzzedOptions() = default;
};

// Offsets of the out fields, which are the only bytes of the options a read may change.
constexpr size_t kOutBegin = offsetof(CodeOneReadOptions, resultCount);
constexpr size_t kOutEnd = offsetof(CodeOneReadOptions, resultBlock) + sizeof(CodeOneHostMemory);

// Requires the options record to equal `before` outside the out fields.
inline void RequireOptionsKept(const std::vector<uint8_t>& before,
                               const std::vector<uint8_t>& after) {
    Require(std::memcmp(before.data(), after.data(), kOutBegin) == 0,
            "options changed before the out fields");
    if (after.size() > kOutEnd) {
        Require(std::memcmp(before.data() + kOutEnd, after.data() + kOutEnd,
                            after.size() - kOutEnd) == 0,
                "options changed after the out fields");
    }
}

// Checks the out fields against the status and walks the result list, then gives the block
// back to the host as a caller does.
inline void CheckAndReleaseResults(CodeOneReadOptions* options, int32_t status) {
    ReportStatus(status);
    if (options->resultBlock == MarkedBlock()) {
        Require(options->resultCount == kMarkedCount && options->resultPointer == options,
                "out fields partly written");
        Require(status != CODEONE_STATUS_OK, "success without a result list");
        return;
    }
    int32_t count = options->resultCount;
    Require(count >= 0, "negative result count");
    if (status == CODEONE_STATUS_OK) Require(count > 0, "success with no result");
    if (count > 0) {
        Require(status == CODEONE_STATUS_OK || status == CODEONE_STATUS_MEMORY,
                "results handed over with a failure status");
    }
    if (count == 0) {
        Require(options->resultBlock == nullptr && options->resultPointer == nullptr,
                "block or pointer without records");
        return;
    }
    CodeOneHostMemory block = options->resultBlock;
    size_t blockSize = CodeOneHostSize(block);
    Require(block != nullptr && blockSize > 0, "result block unknown to the host");
    auto* base = static_cast<const uint8_t*>(options->resultPointer);
    void* address = CodeOneHostLock(block);
    Require(address == base, "result pointer is not the block's address");
    CodeOneHostUnlock(block);
    size_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        Require(offset + sizeof(CodeOneResult) <= blockSize, "record beyond the block");
        CodeOneResult record;
        std::memcpy(&record, base + offset, sizeof record);
        Require(record.recordSize >= 48 && record.recordSize % 4 == 0, "bad record size");
        Require(offset + static_cast<size_t>(record.recordSize) <= blockSize,
                "record runs past the block");
        Require(record.dataLength >= 0 && record.dataLength + 48 <= record.recordSize,
                "data length does not fit its record");
        Require(record.versionIndex >= 3 && record.versionIndex <= 10, "version out of range");
        offset += static_cast<size_t>(record.recordSize);
    }
    Require(CodeOneHostUnlock(block) == 0, "result block locked more than once");
    Require(CodeOneHostFree(block) == nullptr, "result block could not be freed");
}

// Live host blocks and locks at the start of an input; Require*Balanced at its end.
struct HostCounts {
    int64_t blocks = HostLiveBlocks();
    int64_t locks = HostLiveLocks();

    // Before the caller's own blocks are freed: freeing a block drops its locks too.
    void RequireNoLocks() const { Require(HostLiveLocks() == locks, "host lock left behind"); }

    void RequireBalanced() const {
        RequireNoLocks();
        Require(HostLiveBlocks() == blocks, "host block left behind");
    }
};

// A host block holding `bytes` of `source` (the rest zero), or null when the host has no room.
inline CodeOneHostMemory BlockWith(const std::vector<uint8_t>& source, size_t bytes) {
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
    if (!block) return nullptr;
    void* address = CodeOneHostLock(block);
    std::memcpy(address, source.data(), bytes < source.size() ? bytes : source.size());
    CodeOneHostUnlock(block);
    return block;
}

// True when the block's first bytes equal `expected` (as much of it as the block holds).
inline bool BlockHolds(CodeOneHostMemory block, const std::vector<uint8_t>& expected) {
    size_t size = CodeOneHostSize(block);
    size_t count = size < expected.size() ? size : expected.size();
    auto* address = static_cast<const uint8_t*>(CodeOneHostLock(block));
    bool same = std::memcmp(address, expected.data(), count) == 0;
    CodeOneHostUnlock(block);
    return same;
}

// How the caller hands over its bits: in memory, in a host block (possibly one byte short,
// possibly freed before the call), or not at all.
enum class BitsSource { Memory, Block, ShortBlock, FreedBlock, None };

inline BitsSource BitsSourceOf(uint8_t choice) {
    switch (choice % 8) {
        case 4:
            return BitsSource::Block;
        case 5:
            return BitsSource::ShortBlock;
        case 6:
            return BitsSource::FreedBlock;
        case 7:
            return BitsSource::None;
        default:
            return BitsSource::Memory;
    }
}

// The caller's bits for one read, in the form `source` asks for. Lives for one input.
struct CallerBits {
    std::vector<uint8_t> memory;
    std::vector<uint8_t> original;
    CodeOneHostMemory block = nullptr;
    bool blockFreed = false;

    // Fills `image->bits` or `image->bitsHandle`; `bytes` is what the description claims.
    void Attach(CodeOneImage* image, BitsSource source, const uint8_t* data, size_t dataSize,
                size_t bytes) {
        memory.assign(bytes == 0 ? 1 : bytes, 0);
        std::memcpy(memory.data(), data, dataSize < memory.size() ? dataSize : memory.size());
        original = memory;
        image->bits = nullptr;
        image->bitsHandle = nullptr;
        switch (source) {
            case BitsSource::Memory:
                image->bits = memory.data();
                break;
            case BitsSource::Block:
            case BitsSource::ShortBlock:
            case BitsSource::FreedBlock:
                block = BlockWith(memory, source == BitsSource::ShortBlock && bytes > 0
                                              ? bytes - 1
                                              : memory.size());
                image->bitsHandle = block;
                if (source == BitsSource::FreedBlock && block) {
                    CodeOneHostFree(block);
                    blockFreed = true;
                }
                break;
            case BitsSource::None:
                break;
        }
    }

    // The caller's bits are only painted when it allowed work in place. Frees the caller's
    // block: check the host's locks first.
    void RequireKept(bool inPlace) {
        if (!inPlace) {
            Require(memory == original, "caller's bits changed");
            if (block && !blockFreed) Require(BlockHolds(block, original), "bits handle changed");
        }
        if (block && !blockFreed) CodeOneHostFree(block);
        block = nullptr;
    }
};

// The checks after every read of a caller's image: its description and options unchanged
// outside the out fields, a well-formed result list, the caller's bits kept unless it allowed
// work in place, and no host block or lock left. Frees the caller's block.
inline void RequireCleanRead(const CodeOneImage& image, const CodeOneImage& imageBefore,
                             FuzzedOptions& options, const std::vector<uint8_t>& optionsBefore,
                             int32_t status, const HostCounts& counts, CallerBits& bits) {
    Require(std::memcmp(&image, &imageBefore, sizeof image) == 0, "image description changed");
    RequireOptionsKept(optionsBefore, options.storage);
    CheckAndReleaseResults(options.Get(), status);
    counts.RequireNoLocks();
    bits.RequireKept((options.Get()->optionFlags & CODEONE_OPTION_IN_PLACE) != 0);
    counts.RequireBalanced();
}

}  // namespace fuzzsupport
