// Annotated pictures of codeone-read: boxes drawn into a picture, written as a PNG file.
#pragma once

#include <codeone/io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

using codeone::io::Rgb;

// Draws the outline of a box (in pixels) into a picture, cut at the picture's edges.
void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour);

// Bytes that codeone::io::render_rgb and WritePng take for a picture of `width` x `height`
// pixels.
std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height);

// Writes a picture as an 8-bit RGB PNG file.
bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<Rgb>& picture, std::string& error);

}  // namespace cli
