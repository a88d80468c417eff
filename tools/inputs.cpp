// The inputs of codeone-read.
#include "inputs.h"

#include <codeone/io.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace cli {

namespace {

// Whether a file's name ends as an image file's of a format the reader loads.
bool NamedAsImage(const std::filesystem::path& path) {
    static const char* const kExtensions[] = {".bmp",  ".dib", ".pbm",  ".pgm", ".ppm",  ".pnm",
                                              ".png",  ".tif", ".tiff", ".jpg", ".jpeg", ".jpe",
                                              ".jfif", ".gif", ".webp", ".pdf"};
    // Only the last suffix counts, dot included: "scan.tar.PNG" gives ".PNG", lowered to ".png"
    // and found. A file called just ".png" has no extension by this rule, so its content decides.
    std::string extension = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
           std::end(kExtensions);
}

// The inputs of a directory, recursively, in the order of their paths: the files whose
// content is an image of a known format, and those named as images (an empty "scan.png", a
// text file "photo.jpg"), so that they are reported as errors; the others are counted in
// `skipped`.
void CollectDirectory(const std::string& dir, std::vector<std::string>& files, std::size_t& skipped,
                      std::vector<std::string>& errors) {
    std::vector<std::string> found;
    std::error_code code;
    // The error_code form reports a bad directory through `code` instead of throwing. Links to
    // directories are not followed, so a link cycle cannot trap the walk.
    std::filesystem::recursive_directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, code);
    if (code) {
        errors.push_back(dir + ": " + code.message());
        return;
    }
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(code)) {
        if (code) {
            errors.push_back(dir + ": " + code.message());
            break;
        }
        // A separate code keeps a failed type query on one entry from looking like a failure of
        // the walk; such an entry is just left out.
        std::error_code typeCode;
        if (it->is_regular_file(typeCode)) found.push_back(it->path().string());
    }
    // Directory iteration has no specified order, so sorting makes runs repeatable. The comparison
    // is by character: "p10.png" comes before "p2.png".
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) {
        if (NamedAsImage(path)) {
            files.push_back(path);
            continue;
        }
        std::uint8_t head[16] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(head), sizeof head);
        // A file shorter than 16 bytes, or one that did not open, gives a smaller count, and
        // format_of sees only the bytes really read, not the zero padding.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (codeone::io::format_of(std::span<const std::uint8_t>(head, got))) {
            files.push_back(path);
        } else {
            ++skipped;
        }
    }
}

}  // namespace

bool GatherInputs(const Arguments& arguments, Inputs& inputs, std::string& usage) {
    std::vector<std::string>& files = inputs.files;
    const std::string& filesFrom = arguments.filesFrom;
    files = arguments.files;
    // Counted before the list is read, since standard input can be consumed only once: as the list
    // or as an image.
    std::size_t dashes = static_cast<std::size_t>(std::count(files.begin(), files.end(), "-"));
    if (!filesFrom.empty()) {
        if (filesFrom == "-" && dashes) {
            return usage = "standard input cannot give both the file list and an image", false;
        }
        std::ifstream listFile;
        if (filesFrom != "-") {
            listFile.open(filesFrom);
            if (!listFile) {
                return usage = "--files-from: " + filesFrom + ": " + std::strerror(errno), false;
            }
        }
        std::istream& list = filesFrom == "-" ? std::cin : listFile;
        for (std::string line; std::getline(list, line);) {
            // Lists with CRLF line ends leave a carriage return that would become part of the file
            // name. Blank lines are dropped, but spaces are kept.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) files.push_back(line);
        }
        // The list may itself contain "-" lines, so the count is taken again over arguments and
        // list together.
        dashes = static_cast<std::size_t>(std::count(files.begin(), files.end(), "-"));
    }
    if (files.empty()) return usage = "no FILE given", false;
    if (dashes > 1) return usage = "- (standard input) given more than once", false;
    std::size_t& skipped = inputs.skipped;
    if (arguments.recursive) {
        std::vector<std::string> expanded;
        for (const std::string& file : files) {
            std::error_code code;
            // When the query fails, as for a missing path, this is false and the name stays in the
            // list as an ordinary file.
            if (file != "-" && std::filesystem::is_directory(file, code)) {
                // Both totals run on across directories, so the differences belong to this one:
                // `skipped` going from 4 to 7 with nothing added gives "(3 files skipped: not
                // images)".
                const std::size_t before = expanded.size(), skippedBefore = skipped;
                CollectDirectory(file, expanded, skipped, inputs.walkErrors);
                // A directory without an image file counts as an input without a symbol.
                if (expanded.size() == before) {
                    const std::size_t others = skipped - skippedBefore;
                    inputs.emptyDirs.push_back(file + ": no image file found" +
                                               (others == 0
                                                    ? std::string()
                                                    : " (" + std::to_string(others) +
                                                          (others == 1 ? " file" : " files") +
                                                          " skipped: not images)"));
                }
            } else {
                expanded.push_back(file);
            }
        }
        files = std::move(expanded);
    }
    return true;
}

}  // namespace cli
