// What codeone-read does with each file: the options of its read, its loading and its output,
// as the command line set them.
#pragma once

#include <codeone/io.hpp>

#include <cstdint>
#include <string>

#include "memory_budget.h"

namespace cli {

// --explain: nothing, one line a page, or that line and every candidate the scan tested.
enum class Explain { none, summary, all };

struct Settings {
    codeone::Options read;
    bool json = false;
    bool quiet = false;
    Explain explain = Explain::none;
    bool raw = false;               // --raw: the data bytes alone
    bool utf8 = false;              // --utf8: text output as UTF-8
    bool merge = false;             // --merge: the parts of each sequence joined
    codeone::io::LoadOptions load;  // PDF pages rendered at --dpi
    std::string annotateDir;
    MemoryBudget* budget = nullptr;  // what the jobs may hold
    std::uint64_t memoryLimit = 0;   // --memory-limit
    std::uint64_t stdinBytes = 0;    // standard input, held for the whole run
    // --timeout: a file's pages are not read once this many seconds have passed since its
    // bytes were in memory (0: no limit), and its text as the user should see it.
    double timeout = 0;
    std::string timeoutText;
};

}  // namespace cli
