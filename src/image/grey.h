// Grey levels of the working image for the passes: every format seen as 8-bit brightness
// between the read's dark reference (0) and its light reference (255).
#pragma once

#include <cstdint>

#include "image/image_view.h"

// The levels of the working image's colours for the current references (GreyLevels,
// state/image_state.h).
void BuildGreyLevels(const ImageView& image, GreyLevels* levels);

// Level of a colour 0x00RRGGBB.
uint8_t ColourLevel(const GreyLevels& levels, uint32_t colour);

// Levels of the pixels x0, x0 + step, ... of row y, `count` of them, as the caller gave them
// (not as a working copy has been painted since; in place, as they are now); the pixels must
// lie inside the image.
void GreySamples(const ImageView& image, const GreyLevels& levels, int32_t y, int32_t x0,
                 int32_t step, int32_t count, uint8_t* out);

// The caller's row y, as GreySamples reads it (not as a working copy has been painted since).
const uint8_t* CallersRow(const ImageView& image, int32_t y);

// Whether the levels are those of 8-bit pixel values that rise with the values (as a grey
// palette's do) and GreySamples gives each pixel's own level: then the darkest and lightest
// levels of some pixels are the levels of their least and greatest values.
bool LevelsRiseWithValues(const ImageView& image, const GreyLevels& levels);

// Level of one pixel; points outside the image are light (255).
uint8_t GreyAt(const ImageView& image, const GreyLevels& levels, int32_t x, int32_t y);
