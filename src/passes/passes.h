// The passes that run after the plain scan of a read, for symbols beyond its reach: light on
// dark, uneven light and low contrast, any angle, small modules, a slant. The inverted scan is
// the plain scan with dark and light exchanged; the others make images of their own (the region
// thresholded, windows around bars) and read each with the plain scan (pass_images.h), or fit a
// grid to grey levels of the caller's pixels (grids.h); their symbols join the read's results in
// the caller's image coordinates, a symbol found before not again.
#pragma once

#include "state/pass_state.h"
#include "state/reader_state.h"

// Runs the passes of frame.passes while the read has fewer results than maxSymbols, in `work`
// (null when it could not be had). `status` is the plain scan's (kOk, kNotFound or kNoMemory);
// returns the read's outcome after the passes: kOk when any symbol was read, kNotFound when none
// was, kNoMemory when a result could not be stored or the memory of a pass (work, a pass image)
// could not be had (the results read stay).
Outcome RunPasses(ReaderState& state, PassState* work, Outcome status);
