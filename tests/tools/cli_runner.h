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

// How a run is set up beyond its arguments.
struct RunSetup {
    std::string input = "/dev/null";   // standard input
    std::string output;                // standard output: captured when empty
    bool outputClosed = false;         // standard output closed instead
    std::uint64_t addressSpaceKb = 0;  // a limit of the reader's address space (ulimit -v)
    std::string before;                // shell commands run first, e.g. a pipe's writer
};

// True in builds with the address sanitizer, whose shadow memory needs more address space
// than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Runs codeone-read with `args` as `setup` says.
inline RunResult RunReader(const ScratchDir& dir, const std::vector<std::string>& args,
                           const RunSetup& setup) {
    std::string command = setup.before;
    if (setup.addressSpaceKb && !kAddressSanitizer) {
        command += "ulimit -v " + std::to_string(setup.addressSpaceKb) + " && ";
    }
    command += Quoted(CODEONE_READ_PATH);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " < " + Quoted(setup.input);
    command += setup.outputClosed     ? " >&-"
               : setup.output.empty() ? " > " + Quoted(dir.Path("stdout"))
                                      : " > " + Quoted(setup.output);
    command += " 2> " + Quoted(dir.Path("stderr"));
    std::filesystem::remove(dir.Path("stdout"));
    int status = std::system(command.c_str());
    RunResult run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(dir.Path("stdout"));
    run.err = ReadText(dir.Path("stderr"));
    return run;
}

// Runs codeone-read with `args`, standard input from `input` (or /dev/null).
inline RunResult RunReader(const ScratchDir& dir, const std::vector<std::string>& args,
                           const std::string& input = "/dev/null") {
    RunSetup setup;
    setup.input = input;
    return RunReader(dir, args, setup);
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

// Runs `options` and `files` with --jobs 1, then with 2 and 8 jobs: the output, the messages and
// the exit status must not change. Returns the one-job run.
inline RunResult RunWithJobs(const ScratchDir& dir, const std::vector<std::string>& options,
                             const std::vector<std::string>& files) {
    std::vector<std::string> args{"--jobs", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files.begin(), files.end());
    RunResult one = RunReader(dir, args);
    for (const char* jobs : {"2", "8"}) {
        args[1] = jobs;
        RunResult many = RunReader(dir, args);
        EXPECT_EQ(many.exit, one.exit) << Shown(args);
        EXPECT_EQ(many.out, one.out) << Shown(args);
        EXPECT_EQ(many.err, one.err) << Shown(args);
    }
    return one;
}

}  // namespace testfiles
