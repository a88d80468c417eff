/*
 * Closes a read, failed or not, from fields ValidateRequest resets first: a refused request hands
 * back zero results.
 */
#include <cstring>

#include "api/frame.h"

void HandOverResults(ReaderState& state, CodeOneReadOptions* options) {
    if (state.frame.lockedImageHandle) {
        CodeOneHostUnlock(state.frame.lockedImageHandle);
        // Cleared so the lock is released once.
        state.frame.lockedImageHandle = nullptr;
    }
    options->resultCount = state.frame.resultCount;
    options->resultBlock = state.frame.resultBlock;
    options->resultPointer =
        state.frame.resultBlock ? CodeOneHostLock(state.frame.resultBlock) : nullptr;
}
