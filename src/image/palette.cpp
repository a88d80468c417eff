#include <cstring>

#include "image/pixels.h"

uint32_t ConvertReference(uint32_t hostColour) {
    return ((hostColour & 0xFFu) << 16) | (hostColour & 0xFF00u) | ((hostColour >> 16) & 0xFFu);
}

void SetUpPalette(ReaderState& state) {
    std::memset(&state.imageInfo, 0, sizeof state.imageInfo);
    state.imageInfo.bitCount = static_cast<uint16_t>(state.bitsPerPixel);
    state.darkReference = ConvertReference(state.darkReference);
    state.lightReference = ConvertReference(state.lightReference);
    switch (state.bitsPerPixel) {
        case 1:
            state.eraseValue = state.zeroIsDark ? 1 : 0;
            break;
        case 4:
            state.eraseValue = 15;
            break;
        case 8:
            state.eraseValue = 255;
            break;
        default:
            state.eraseValue = -1;
            break;
    }
}

void SetUpDibPalette(ReaderState& state) {
    state.darkReference = ConvertReference(state.darkReference);
    state.lightReference = ConvertReference(state.lightReference);
    state.eraseValue = state.bitsPerPixel == 24 ? static_cast<int32_t>(state.lightReference) : 0;
}

void SelectPixelReader(ReaderState& state) {
    state.cachedRow = 0;
    state.cachedRowStart = state.imageBits;
    state.pixelReader = nullptr;
}
