// The inputs of codeone-read: the FILE arguments, the lines of --files-from, and with -r the
// image files of directories.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command_line.h"

namespace cli {

struct Inputs {
    std::vector<std::string> files;
    std::size_t skipped = 0;              // files of the directories that are not images
    std::vector<std::string> walkErrors;  // why a directory could not be walked
    std::vector<std::string> emptyDirs;   // "DIR: no image file found", for each such one
};

// Gathers the inputs the arguments name. Returns false, with the message in `usage`, on a usage
// error: a list that cannot be opened, no input at all, standard input named twice.
bool GatherInputs(const Arguments& arguments, Inputs& inputs, std::string& usage);

}  // namespace cli
