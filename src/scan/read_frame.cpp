/*
 * Fills the frame part of the reader state from an image and a search description, then resets
 * what a scan accumulates. The calls at the end come last because they work from the frame fields
 * stored before them.
 */
#include "scan/read_frame.h"

#include "image/pixel_format.h"
#include "locate/follow_steps.h"
#include "scan/result_list.h"

void StartFrame(ReaderState& state, const FrameImage& image, const FrameSearch& search) {
    FrameState& frame = state.frame;
    frame.imageWidth = image.width;
    frame.imageHeight = image.height;
    frame.imageStride = image.stride;
    frame.imageBits = image.bits;
    frame.bitsPerPixel = image.bitsPerPixel;
    frame.bitOrder = image.bitOrder;
    frame.zeroIsDark = image.zeroIsDark;
    frame.pixelFormat = image.pixelFormat;
    frame.xResolution = image.xResolution;
    frame.yResolution = image.yResolution;
    frame.sourceBits = nullptr;

    frame.regionLeft = search.left;
    frame.regionTop = search.top;
    frame.regionWidth = search.width;
    frame.regionHeight = search.height;
    frame.maxSymbols = search.maxSymbols;
    frame.unitsMode = search.unitsMode;
    frame.searchMask = search.searchMask;
    frame.optionFlags = search.optionFlags;
    frame.darkReference = search.darkReference;
    frame.lightReference = search.lightReference;
    frame.extendedOptions = search.extendedOptions;
    frame.passes = search.passes;
    frame.resultForm = search.resultForm;
    // Columns and rows are scanned ten pixels apart: a region 95 wide gives ten columns, at
    // offsets 0 to 90.
    frame.scanStep = 10;
    frame.currentPass = 0;

    // Only the counts go back to zero, so blocks grown by an earlier read are used again.
    ClearResults(state.results);
    state.scan.candidateBudget = INT64_MAX;
    StartPlainScanSteps(state.locate, frame.regionWidth, frame.regionHeight, frame.scanStep);
    SelectPixelFormat(state);
}
