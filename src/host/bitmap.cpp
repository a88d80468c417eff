// Host bitmaps: a picture the host's graphics system owns, read through a description query
// and one bulk copy of its bits.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/registry.h"

namespace {

uintptr_t TokenOf(CodeOneHostBitmap bitmap) {
    return reinterpret_cast<uintptr_t>(bitmap);
}

}  // namespace

extern "C" CodeOneHostBitmap CodeOneHostCreateBitmap(int32_t width, int32_t height, uint32_t planes,
                                                     uint32_t bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || planes == 0 || planes > 32 || bitsPerPixel == 0 ||
        bitsPerPixel > 32) {
        return nullptr;
    }
    // Rows are padded to whole 16-bit words, as the graphics system's bitmaps are.
    int64_t widthBytes = (int64_t{width} * bitsPerPixel + 15) / 16 * 2;
    // Example: 17 pixels at 1 bit give (17 + 15) / 16 * 2 = 4 bytes a row. The 64-bit arithmetic
    // exposes an oversized row before it is narrowed to int32_t.
    if (widthBytes > INT32_MAX) return nullptr;
    int64_t plane = widthBytes * height;  // both factors below 2^31
    if (plane > INT32_MAX) return nullptr;
    int64_t total = plane * planes;  // planes <= 32
    // Keeping the total within int32_t lets HostGetBitmapBits return its byte count as an int32_t.
    if (total > INT32_MAX) return nullptr;

    auto* object = static_cast<HostObject*>(std::calloc(1, sizeof(HostObject)));
    if (!object) return nullptr;
    object->kind = HostObjectKind::Bitmap;
    object->bytes = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(total)));
    object->size = static_cast<size_t>(total);
    object->width = width;
    object->height = height;
    object->widthBytes = static_cast<int32_t>(widthBytes);
    object->planes = static_cast<uint16_t>(planes);
    object->bitsPixel = static_cast<uint16_t>(bitsPerPixel);
    // `bits` must hold `total` bytes, with rows padded as above; when it is null the bitmap stays
    // zeroed from calloc.
    if (object->bytes && bits) std::memcpy(object->bytes, bits, object->size);
    // Registration comes after the fields are filled, since lookups can reach the object from then
    // on.
    uintptr_t token = object->bytes ? RegisterHostObject(object) : 0;
    // Token 0 means the registry did not take the object, so it is still owned here; free accepts
    // the null left by a failed calloc.
    if (token == 0) {
        std::free(object->bytes);
        std::free(object);
        return nullptr;
    }
    AdjustHostCounters(0, 0, 1);
    return reinterpret_cast<CodeOneHostBitmap>(token);
}

extern "C" int32_t CodeOneHostDeleteBitmap(CodeOneHostBitmap bitmap) {
    bool deleted =
        WithHostObject(TokenOf(bitmap), HostObjectKind::Bitmap, true, [](HostObject* object) {
            // The object is already unlinked and the registry lock is held, so no query can be
            // copying these bits.
            std::free(object->bytes);
            std::free(object);
        });
    if (!deleted) return 0;
    AdjustHostCounters(0, 0, -1);
    return 1;
}

int32_t HostGetBitmapObject(CodeOneHostBitmap bitmap, int32_t bytes, void* out) {
    if (!out || bytes < static_cast<int32_t>(sizeof(HostBitmapDescription))) return 0;
    // Zeroing leaves `type` 0 and `bits` null; `out` is written only after the lookup has
    // succeeded.
    HostBitmapDescription description{};
    bool found =
        WithHostObject(TokenOf(bitmap), HostObjectKind::Bitmap, false, [&](HostObject* object) {
            description.width = object->width;
            description.height = object->height;
            description.widthBytes = object->widthBytes;
            description.planes = object->planes;
            description.bitsPixel = object->bitsPixel;
        });
    if (!found) return 0;
    std::memcpy(out, &description, sizeof description);
    return static_cast<int32_t>(sizeof description);
}

int32_t HostGetBitmapBits(CodeOneHostBitmap bitmap, int32_t bytes, void* out) {
    // A negative count would turn huge in the size_t cast below.
    if (!out || bytes <= 0) return 0;
    if (HostShouldFail(HostOperation::BitmapBits)) return 0;
    int32_t copied = 0;
    // The lock is held throughout the copy. From a 100-byte bitmap, a request for 40 copies 40 and
    // one for 500 copies 100; an unknown handle leaves `copied` at 0.
    WithHostObject(TokenOf(bitmap), HostObjectKind::Bitmap, false, [&](HostObject* object) {
        size_t count =
            static_cast<size_t>(bytes) < object->size ? static_cast<size_t>(bytes) : object->size;
        std::memcpy(out, object->bytes, count);
        copied = static_cast<int32_t>(count);
    });
    return copied;
}
