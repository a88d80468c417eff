// The working state of one read, one part a stage: each stage's functions take the part they
// own and read-only views of the parts they consume.
#pragma once

#include "state/frame_state.h"
#include "state/image_state.h"
#include "state/locate_state.h"
#include "state/read_state.h"
#include "state/result_state.h"
#include "state/scan_state.h"

struct ReaderState {
    FrameState frame;     // the image, the options and the working copy (api/)
    ImageState image;     // how the image's pixels classify (image/)
    ScanState scan;       // the scanned line, the pre-pass and the candidates (scan/)
    LocateState locate;   // the geometry of the pattern being located (locate/)
    ReadState read;       // the module matrix, codewords and data of the symbol (read/)
    ResultState results;  // the symbols read, until they are handed over (scan/, api/)
};
