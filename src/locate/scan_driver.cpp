#include "locate/scan_driver.h"

// Until symbol location exists the scan finds nothing.
int32_t ScanImage(ReaderState& state) {
    state.resultCount = 0;
    return 48;
}
