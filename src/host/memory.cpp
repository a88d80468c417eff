// Movable memory blocks: the working copy of an image, fetched bitmap bits and the result
// block that a read hands to its caller.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "host/registry.h"
#include "state/host_hooks.h"
#include "state/spare_mapping.h"

namespace {

// munmap, made to fail by the tests' failure switch.
bool Unmap(void* address, size_t length) {
    if (HostShouldFail(HostOperation::Unmap)) return false;
    return munmap(address, length) == 0;
}

uintptr_t TokenOf(CodeOneHostMemory block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Blocks of 0 bytes still get a distinct address, so that a lock of an empty block succeeds.
size_t StorageSize(size_t bytes) {
    return bytes == 0 ? 1 : bytes;
}

// Blocks of a page image get a mapping of their own, aligned to and advised for huge pages:
// the kernel hands them over zeroed in a few large pages, where malloc would fault in
// thousands of small ones on every read, and a scan down a column of the page then stays
// within a few TLB entries.
constexpr size_t kLargeBlock = size_t{2} << 20;

// The address sanitizer sees accesses past a malloc block but not past a block's end inside
// its rounded-up mapping, so sanitized builds keep every block in malloc storage. So do
// Emscripten's builds: there mmap zero-fills every mapping (a page's read paid for the zeroing
// of its blocks) and munmap takes back only whole mappings.
#if defined(__EMSCRIPTEN__)
#define CODEONE_HOST_MAPPINGS 0
#elif defined(__SANITIZE_ADDRESS__)
#define CODEONE_HOST_MAPPINGS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CODEONE_HOST_MAPPINGS 0
#endif
#endif
#ifndef CODEONE_HOST_MAPPINGS
#define CODEONE_HOST_MAPPINGS 1
#endif
constexpr bool kMapLargeBlocks = CODEONE_HOST_MAPPINGS != 0;

// The largest mapping a thread keeps after its block is given back (state/spare_mapping.h): an
// A4 page of 24 bits at 300 dpi, or of 8 bits at 600 dpi.
constexpr size_t kSpareMappingLimit = size_t{64} << 20;

// Storage of `bytes` bytes, zeroed when `zero` (mappings always are). `mapping` receives the
// mapping that holds it, length 0 for malloc storage. Null when there is none.
uint8_t* AllocateStorage(size_t bytes, bool zero, HostMapping* mapping) {
    *mapping = HostMapping{};
    if (kMapLargeBlocks && bytes >= kLargeBlock && bytes <= SIZE_MAX - 2 * kLargeBlock) {
        const size_t length = (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
        // Storage left as it was may be the thread's spare mapping, when it holds the block
        // and is not more than twice its size.
        SpareMapping& spare = SpareMappingOfThread();
        if (!zero && spare.start && spare.usable >= length && spare.usable / 2 <= length) {
            *mapping = HostMapping{spare.start, spare.length};
            uint8_t* block = spare.block;
            spare.start = nullptr;
            spare.length = 0;
            spare.block = nullptr;
            spare.usable = 0;
            return block;
        }
        void* area = mmap(nullptr, length + kLargeBlock, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            // Keep the aligned middle of the larger mapping. A piece that cannot be cut off
            // stays part of the block's mapping, to be released with it.
            auto* start = static_cast<uint8_t*>(area);
            const uintptr_t address = reinterpret_cast<uintptr_t>(area);
            uint8_t* aligned = start + ((kLargeBlock - address % kLargeBlock) % kLargeBlock);
            uint8_t* end = start + length + kLargeBlock;
            if (aligned > start && Unmap(start, static_cast<size_t>(aligned - start))) {
                start = aligned;
            }
            if (end > aligned + length && Unmap(aligned + length, end - (aligned + length))) {
                end = aligned + length;
            }
#ifdef MADV_HUGEPAGE
            // Advice only: without it the block is the same, in small pages.
            (void)madvise(aligned, length, MADV_HUGEPAGE);
#endif
            *mapping = HostMapping{start, static_cast<size_t>(end - start)};
            return aligned;
        }
    }
    return static_cast<uint8_t*>(zero ? std::calloc(1, StorageSize(bytes))
                                      : std::malloc(StorageSize(bytes)));
}

// Gives storage of `size` bytes back; false, the storage kept as it was, when its mapping
// cannot be released. A mapping of the block alone (its pieces around cut off), up to
// kSpareMappingLimit, becomes the thread's spare, the spare before it released.
bool ReleaseStorage(uint8_t* bytes, size_t size, const HostMapping& mapping) {
    if (mapping.length == 0) {
        std::free(bytes);
        return true;
    }
    const size_t usable = mapping.length;
    if (mapping.start != bytes || usable > kSpareMappingLimit ||
        usable != (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock) {
        return Unmap(mapping.start, mapping.length);
    }
    SpareMapping& spare = SpareMappingOfThread();
    if (spare.start && !Unmap(spare.start, spare.length)) return false;
    spare.start = mapping.start;
    spare.length = mapping.length;
    spare.block = bytes;
    spare.usable = usable;
    return true;
}

}  // namespace

SpareMapping::~SpareMapping() {
    if (start) (void)munmap(start, length);
}

extern "C" CodeOneHostMemory CodeOneHostAlloc(uint32_t flags, size_t bytes) {
    if (HostShouldFail(HostOperation::Allocate)) return nullptr;
    auto* object = static_cast<HostObject*>(std::calloc(1, sizeof(HostObject)));
    if (!object) return nullptr;
    object->kind = HostObjectKind::Memory;
    object->bytes = AllocateStorage(bytes, (flags & CODEONE_HOST_ZEROINIT) != 0, &object->mapping);
    object->size = bytes;
    if (object->bytes && HostHooksOfThread().fillNextBlock >= 0) {
        std::memset(object->bytes, HostHooksOfThread().fillNextBlock, bytes);
        HostHooksOfThread().fillNextBlock = -1;
    }
    uintptr_t token = object->bytes ? RegisterHostObject(object) : 0;
    if (token == 0) {
        // Storage that cannot be given back is lost with the object: nothing refers to it.
        if (object->bytes) (void)ReleaseStorage(object->bytes, bytes, object->mapping);
        std::free(object);
        return nullptr;
    }
    AdjustHostCounters(1, 0, 0);
    CountHostAllocation(bytes);
    AdjustLiveBlockBytes(static_cast<int64_t>(bytes));
    return reinterpret_cast<CodeOneHostMemory>(token);
}

extern "C" CodeOneHostMemory CodeOneHostReAlloc(CodeOneHostMemory block, size_t bytes,
                                                uint32_t flags) {
    if (HostShouldFail(HostOperation::Allocate)) return nullptr;
    bool resized = false;
    int64_t change = 0;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false, [&](HostObject* object) {
        if (object->lockCount > 0) return;  // a locked block keeps its address
        uint8_t* grown;
        HostMapping mapping{};
        if (object->mapping.length == 0 && bytes < kLargeBlock) {
            grown = static_cast<uint8_t*>(std::realloc(object->bytes, StorageSize(bytes)));
            if (!grown) return;
        } else {
            // Into or out of a mapping of its own: new storage, the contents moved over. Old
            // storage that cannot be released stays the block's, unchanged.
            grown = AllocateStorage(bytes, false, &mapping);
            if (!grown) return;
            std::memcpy(grown, object->bytes, bytes < object->size ? bytes : object->size);
            if (!ReleaseStorage(object->bytes, object->size, object->mapping)) {
                (void)ReleaseStorage(grown, bytes, mapping);  // at worst lost too; the block stays
                return;
            }
        }
        if ((flags & CODEONE_HOST_ZEROINIT) && bytes > object->size) {
            std::memset(grown + object->size, 0, bytes - object->size);
        }
        change = static_cast<int64_t>(bytes) - static_cast<int64_t>(object->size);
        object->bytes = grown;
        object->size = bytes;
        object->mapping = mapping;
        resized = true;
    });
    if (resized) {
        CountHostAllocation(bytes);
        AdjustLiveBlockBytes(change);
    }
    return resized ? block : nullptr;
}

extern "C" void* CodeOneHostLock(CodeOneHostMemory block) {
    if (HostShouldFail(HostOperation::Lock)) return nullptr;
    void* address = nullptr;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false, [&](HostObject* object) {
        object->lockCount += 1;
        address = object->bytes;
    });
    if (address) AdjustHostCounters(0, 1, 0);
    return address;
}

extern "C" int32_t CodeOneHostUnlock(CodeOneHostMemory block) {
    int32_t stillLocked = 0;
    bool released = false;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false, [&](HostObject* object) {
        if (object->lockCount == 0) return;
        object->lockCount -= 1;
        released = true;
        stillLocked = object->lockCount > 0 ? 1 : 0;
    });
    if (released) AdjustHostCounters(0, -1, 0);
    return stillLocked;
}

extern "C" CodeOneHostMemory CodeOneHostFree(CodeOneHostMemory block) {
    int32_t locks = 0;
    int64_t size = 0;
    // A block whose storage cannot be given back stays, whole: its handle is returned, as for a
    // block that cannot be freed, and a later free may succeed.
    bool released = false;
    bool found =
        WithHostObject(TokenOf(block), HostObjectKind::Memory, false, [&](HostObject* object) {
            released = ReleaseStorage(object->bytes, object->size, object->mapping);
            if (released) object->bytes = nullptr;
        });
    if (!found || !released) return block;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, true, [&](HostObject* object) {
        locks = object->lockCount;
        size = static_cast<int64_t>(object->size);
        std::free(object);
    });
    AdjustHostCounters(-1, -locks, 0);
    AdjustLiveBlockBytes(-size);
    return nullptr;
}

extern "C" size_t CodeOneHostSize(CodeOneHostMemory block) {
    size_t size = 0;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false,
                   [&](HostObject* object) { size = object->size; });
    return size;
}

void HostFillNextBlock(int32_t value) {
    HostHooksOfThread().fillNextBlock = value < 0 ? -1 : value & 0xFF;
}
