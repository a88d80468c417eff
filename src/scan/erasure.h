// Painting a located symbol light in the working image, so that later scan lines pass it.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Paints the bounding box of the eight corners, both largest coordinates included and clipped
// to the image, with eraseValue.
void EraseSymbol(ReaderState& state);
