// The counts of a codeone-read run.
#include "progress.h"

#include <cstdio>

namespace cli {

std::string TallyText(const Tally& tally, std::size_t total, std::size_t skipped, double seconds) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f s, %.1f files/s", seconds,
                  seconds > 0 ? static_cast<double>(tally.files) / seconds : 0.0);
    std::string text = std::to_string(tally.files) + " of " + std::to_string(total) + " files, " +
                       std::to_string(tally.symbols) + " symbols, " + std::to_string(tally.empty) +
                       " without a symbol, " + std::to_string(tally.errors) +
                       (tally.errors == 1 ? " error" : " errors");
    if (skipped) text += ", " + std::to_string(skipped) + " skipped (not images)";
    return text + ", " + rate;
}

void Progress::Clear() {
    // Returns to the first column and erases to the line's end, only if Show has drawn since the
    // last Clear.
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

void Progress::Show(const Tally& tally, double seconds) {
    if (!shown_) return;
    // No newline is written, so the next call overwrites this line.
    std::fprintf(stderr, "\r\033[K%s", TallyText(tally, total_, skipped_, seconds).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace cli
