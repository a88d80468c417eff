// Size checks shared by the loaders.
#pragma once

#include <cstdint>
#include <string>

namespace imageio {

// False, with the reason, for an image without pixels, above 30000 pixels on a side, or whose
// rows (padded to 4 bytes) would take more than 1 GiB.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error);

}  // namespace imageio
