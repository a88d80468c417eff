// Annotated pictures of codeone-read: boxes drawn into a picture, a legend of their colours
// below it, written as a PNG file.
#pragma once

#include <codeone/io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

using codeone::io::Rgb;

// The outlines of a symbol read and of a symbol located that did not read.
inline constexpr Rgb kReadColour{255, 0, 0};
inline constexpr Rgb kUnreadColour{255, 140, 0};

// Rows the legend takes below a picture `width` pixels wide.
std::int32_t LegendRows(std::int32_t width);

// Appends the legend below a picture of `width` x `height` pixels (`height` grows by
// LegendRows): an outline of each colour and what it outlines, "READ" and "LOCATED, NOT READ",
// in letters that grow with the picture, black on white.
void AppendLegend(std::vector<Rgb>& picture, std::int32_t width, std::int32_t& height);

// Draws the outline of a box (in pixels) into a picture, cut at the picture's edges.
void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour);

// Bytes that codeone::io::render_rgb, AppendLegend and WritePng take for a picture of `width` x
// `height` pixels.
std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height);

// Writes a picture as an 8-bit RGB PNG file.
bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<Rgb>& picture, std::string& error);

}  // namespace cli
