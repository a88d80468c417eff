// Size checks shared by the loaders.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image_file.h"

namespace imageio {

// False, with the reason, for an image without pixels, above 30000 pixels on a side, or whose
// rows (padded to 4 bytes) would take more than 1 GiB.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error);

// Most bytes one byte of deflate data can expand to: a match of 258 bytes coded in two bits
// gives 1032; the rest is margin.
inline constexpr std::uint64_t kMaxInflation = 1100;

// False, with the reason, when an image of `width` x `height` pixels whose compressed data must
// expand to at least `expandedBytes` carries only `compressedBytes` of that data: no deflate
// stream of that length expands so far. Every loader of a compressed format checks its claim
// so, from the header and before it allocates the image.
bool CheckCompressedSize(const char* format, std::int64_t width, std::int64_t height,
                         std::uint64_t expandedBytes, std::uint64_t compressedBytes,
                         std::string& error);

// MemoryToLoad of a PNG file.
ImageMemory PngMemory(std::span<const std::uint8_t> file);

}  // namespace imageio
