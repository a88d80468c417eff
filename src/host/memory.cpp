// Movable memory blocks: the working copy of an image, fetched bitmap bits and the result
// block that a read hands to its caller.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"
#include "host/registry.h"

namespace {

uintptr_t TokenOf(CodeOneHostMemory block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Blocks of 0 bytes still get a distinct address, so that a lock of an empty block succeeds.
size_t StorageSize(size_t bytes) {
    return bytes == 0 ? 1 : bytes;
}

}  // namespace

extern "C" CodeOneHostMemory CodeOneHostAlloc(uint32_t flags, size_t bytes) {
    if (HostShouldFail(HostOperation::Allocate)) return nullptr;
    auto* object = static_cast<HostObject*>(std::calloc(1, sizeof(HostObject)));
    if (!object) return nullptr;
    object->kind = HostObjectKind::Memory;
    object->bytes =
        static_cast<uint8_t*>((flags & CODEONE_HOST_ZEROINIT) ? std::calloc(1, StorageSize(bytes))
                                                              : std::malloc(StorageSize(bytes)));
    object->size = bytes;
    uintptr_t token = object->bytes ? RegisterHostObject(object) : 0;
    if (token == 0) {
        std::free(object->bytes);
        std::free(object);
        return nullptr;
    }
    AdjustHostCounters(1, 0, 0);
    return reinterpret_cast<CodeOneHostMemory>(token);
}

extern "C" CodeOneHostMemory CodeOneHostReAlloc(CodeOneHostMemory block, size_t bytes,
                                                uint32_t flags) {
    if (HostShouldFail(HostOperation::Allocate)) return nullptr;
    bool resized = false;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false, [&](HostObject* object) {
        if (object->lockCount > 0) return;  // a locked block keeps its address
        auto* grown = static_cast<uint8_t*>(std::realloc(object->bytes, StorageSize(bytes)));
        if (!grown) return;
        if ((flags & CODEONE_HOST_ZEROINIT) && bytes > object->size) {
            std::memset(grown + object->size, 0, bytes - object->size);
        }
        object->bytes = grown;
        object->size = bytes;
        resized = true;
    });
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
    bool freed =
        WithHostObject(TokenOf(block), HostObjectKind::Memory, true, [&](HostObject* object) {
            locks = object->lockCount;
            std::free(object->bytes);
            std::free(object);
        });
    if (!freed) return block;
    AdjustHostCounters(-1, -locks, 0);
    return nullptr;
}

extern "C" size_t CodeOneHostSize(CodeOneHostMemory block) {
    size_t size = 0;
    WithHostObject(TokenOf(block), HostObjectKind::Memory, false,
                   [&](HostObject* object) { size = object->size; });
    return size;
}
