// The counts of a codeone-read run: the progress line on a terminal and the summary.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

struct Tally {
    std::size_t files = 0, symbols = 0, empty = 0, errors = 0;
};

// "F of T files, S symbols, E without a symbol, N errors[, K skipped (not images)], X s, R
// files/s".
std::string TallyText(const Tally& tally, std::size_t total, std::size_t skipped, double seconds);

// On a terminal's standard error, a line that shows the run's counts, updated in place.
class Progress {
public:
    Progress(bool shown, std::size_t total, std::size_t skipped)
        : shown_(shown), total_(total), skipped_(skipped) {}
    void Clear();
    void Show(const Tally& tally, double seconds);

private:
    bool shown_;
    std::size_t total_, skipped_;
    bool drawn_ = false;
};

}  // namespace cli
