// Reads the pixels of a PNG file, so that a screenshot test can tell a painted
// window from a blank one. Handles what the program's screenshots are: 8-bit
// RGB or RGBA, not interlaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::testing_support {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel, row by row

  uint32_t at(uint32_t x, uint32_t y) const { return rgb[size_t{y} * width + x]; }
  // How many pixels of the rectangle [x0, x1) x [y0, y1) have exactly this colour.
  size_t count(uint32_t colour, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
  // How many different colours the whole image has.
  size_t distinct_colours() const;
};

// The image, or nothing (with the reason in *why) when the file is missing,
// not a PNG, or of a kind this reader does not handle.
std::optional<Image> read_png(const std::string& path, std::string* why = nullptr);

}  // namespace corvana::testing_support
