// The scan over the search region that finds, reads and reports symbols.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Scans the region of the prepared working image. Returns 0 when at least one result was
// appended, 48 when none was, 92 when appending a result failed.
int32_t ScanImage(ReaderState& state);
