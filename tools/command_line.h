// The command line of codeone-read: its options, checked and turned into the settings of a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "read_settings.h"

namespace cli {

// The exit status of a usage error, a file that could not be loaded or read, or output that
// could not be written.
inline constexpr int kExitUsage = 2;

// What the command line asks for beside the settings of each file's read and output.
struct Arguments {
    Settings settings;               // memoryLimit set; budget and stdinBytes left to the run
    std::vector<std::string> files;  // the FILE arguments
    std::string filesFrom;           // --files-from
    bool recursive = false;
    bool summary = false;
    int jobs = 1;
    std::string separator = "\n";  // --raw-separator, as the bytes it names
};

// Parses and checks the command line into `arguments`, and makes the --annotate directory.
// Returns the exit status when the run ends here: after --help or --version, or on a usage
// error, whose message it has written.
std::optional<int> ParseArguments(int argc, char** argv, Arguments& arguments);

// Writes a usage error's message on standard error; returns the exit status.
int UsageError(const std::string& message);

// Writes on standard error that standard output could not be written; returns the exit status.
int WriteFailed(int error);

}  // namespace cli
