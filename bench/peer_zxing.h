// The peer reader of the benchmarks: zxing-cpp's Data Matrix reader (Debian's libzxing-dev),
// built in only when CMake finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchpeer {

// True when the peer is built in.
bool Available();

// The texts of the Data Matrix symbols zxing-cpp reads from an 8-bit grey page (rows top to
// bottom): DataMatrix only, tryHarder, tryRotate and tryDownscale off.
std::vector<std::string> ReadDataMatrix(const uint8_t* grey, int32_t width, int32_t height,
                                        int32_t stride);

// The same with zxing-cpp's own default options (DecodeHints as constructed: tryHarder,
// tryRotate and tryDownscale on), Data Matrix only: the peer of the reads with every pass.
std::vector<std::string> ReadDataMatrixDefaults(const uint8_t* grey, int32_t width, int32_t height,
                                                int32_t stride);

}  // namespace benchpeer
