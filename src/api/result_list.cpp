#include <cstring>

#include "api/frame.h"

void HandOverResults(ReaderState& state, CodeOneReadOptions* options) {
    if (state.lockedImageHandle) {
        CodeOneHostUnlock(state.lockedImageHandle);
        state.lockedImageHandle = nullptr;
    }
    options->resultCount = state.resultCount;
    options->resultBlock = state.resultBlock;
    options->resultPointer = state.resultBlock ? CodeOneHostLock(state.resultBlock) : nullptr;
}
