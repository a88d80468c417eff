// Plain reads of the 8-bit A4 pages against the floors of the same page, all timed in one loop:
// every round runs each of them twice, in an order shuffled from round to round, and times the
// second run, warm (its buffers in the caches as the first run left them), so that the
// machine's drift treats them alike.
#pragma once

#include <string>
#include <vector>

namespace benchinterleaved {

// A ratio of medians with its limit.
struct Target {
    std::string what;
    double value;
    double limit;
};

// Builds the pages, checks each read once, runs `rounds` rounds (after a tenth as many not
// counted) and prints the medians and the ratios against the floors. Sets *error and returns
// nothing when a page does not read as it should.
std::vector<Target> Run(int rounds, std::string* error);

}  // namespace benchinterleaved
