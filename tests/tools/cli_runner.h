// Runs the built codeone-read as a script would: arguments quoted for the shell, standard
// input from a file, standard output and error captured, and the exit status (a crash shows
// as 128 plus its signal).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace testfiles {

struct RunResult {
    int exit = -1;
    std::string out, err;
};

inline std::string Quoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs codeone-read with `args`, standard input from `input` (or /dev/null).
inline RunResult RunReader(const ScratchDir& dir, const std::vector<std::string>& args,
                           const std::string& input = "/dev/null") {
    std::string command = Quoted(CODEONE_READ_PATH);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " < " + Quoted(input) + " > " + Quoted(dir.Path("stdout")) + " 2> " +
               Quoted(dir.Path("stderr"));
    int status = std::system(command.c_str());
    RunResult run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(dir.Path("stdout"));
    run.err = ReadText(dir.Path("stderr"));
    return run;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The arguments joined by spaces, for failure messages.
inline std::string Shown(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& arg : args)
        shown += arg + " ";
    return shown;
}

}  // namespace testfiles
