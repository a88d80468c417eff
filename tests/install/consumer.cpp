// A program built against an installed codeone: loads each file through codeone_io, reads it
// as a loaded image and from its bytes, and prints each symbol as FILE: FORMAT: CodeOne-V: HEX.
// Exit status 1 when a file gives no symbol or the two reads differ, 2 when one is not loaded.
#include <codeone/io.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<std::uint8_t>& data) {
    std::string text;
    for (std::uint8_t byte : data) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    codeone::Options options;
    options.maxSymbols = codeone::kEverySymbol;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        codeone::io::Image image;
        std::string error;
        if (!codeone::io::load(std::filesystem::path(argv[i]), image, error)) {
            std::cerr << argv[i] << ": " << error << '\n';
            status = 2;
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (!codeone::io::read_file(argv[i], bytes, error)) {
            std::cerr << argv[i] << ": " << error << '\n';
            status = 2;
            continue;
        }
        codeone::Result fromImage = codeone::read(image, options);
        codeone::Result fromBytes = codeone::read(std::span<const std::uint8_t>(bytes), options);
        if (fromImage.symbols.size() != fromBytes.symbols.size()) status = 1;
        for (std::size_t k = 0; k < fromImage.symbols.size() && status != 1; ++k) {
            if (fromImage.symbols[k].data != fromBytes.symbols[k].data) status = 1;
        }
        for (const codeone::Symbol& symbol : fromImage.symbols) {
            std::cout << argv[i] << ": " << image.format << ": CodeOne-" << symbol.version << ": "
                      << Hex(symbol.data) << '\n';
        }
        if (fromImage.symbols.empty()) status = 1;
    }
    return status;
}
